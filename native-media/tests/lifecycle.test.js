'use strict';
// The class, publishing through setState, stop, and what keeps the process alive.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');
const { execFile, spawn } = require('node:child_process');
const { dynamicSection } = require('../../audio-addon/tests/shared_object');
const { dir, addon, options, track, state } = require('./media_test_module');
const { patienceMs } = require('./delivery');

const { SystemMediaControls } = addon;
const getters = [
  'playCommand', 'pauseCommand', 'togglePlayPauseCommand', 'nextTrackCommand', 'previousTrackCommand',
  'stopCommand', 'changePlaybackPositionCommand', 'changeShuffleModeCommand', 'changeRepeatModeCommand',
];

test('the shipped module exports the class alone', () => {
  const shipped = require('..');
  assert.deepEqual(Object.keys(shipped), ['SystemMediaControls']);
  assert.equal(typeof shipped.SystemMediaControls, 'function');
  assert.equal(shipped.SystemMediaControls.name, 'SystemMediaControls');
  for (const method of ['setState', 'stop']) {
    const descriptor = Object.getOwnPropertyDescriptor(shipped.SystemMediaControls.prototype, method);
    assert.equal(typeof descriptor.value, 'function');
    assert.deepEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable], [true, true, true]);
  }
});

test('the shipped module carries no test control of the stand-in system', () => {
  // Only the journal of the test control writes this text.
  const journalEntry = 'setEnabled:YES';
  assert.equal(fs.readFileSync(path.join(dir, 'quorvel_system_media_test.node')).includes(journalEntry), true);
  assert.equal(fs.readFileSync(path.join(dir, 'quorvel_system_media.node')).includes(journalEntry), false);
});

test('the shipped library exports its module entry alone and stays loaded once loaded', () => {
  assert.deepEqual(dynamicSection('quorvel_system_media.node'), { symbols: ['napi_register_module_v1'], staysLoaded: true });
});

test('construction registers the nine commands, enabled', (t) => {
  const controls = new SystemMediaControls(options, () => {});
  t.after(() => controls.stop());
  for (const getter of getters) {
    assert.deepEqual(addon.remoteCommand(getter), { enabled: true, targets: 1 }, getter);
  }
});

test('setState publishes the track and the playback state', (t) => {
  const controls = new SystemMediaControls(options, () => {});
  t.after(() => controls.stop());
  assert.equal(controls.setState(state({ track: track({ artists: ['A', 'B'] }), currentTime: 250, durationSeconds: 200 })), undefined);
  assert.deepEqual(addon.nowPlaying(), {
    playbackState: 1,
    info: {
      MPMediaItemPropertyAlbumTitle: 'Album',
      MPMediaItemPropertyArtist: 'A, B',
      MPMediaItemPropertyPlaybackDuration: 200,
      MPMediaItemPropertyTitle: 'Title',
      MPNowPlayingInfoPropertyElapsedPlaybackTime: 200,
      MPNowPlayingInfoPropertyPlaybackRate: 1,
    },
  });
  controls.setState(state({ isPlaying: false, durationSeconds: NaN }));
  assert.deepEqual(addon.nowPlaying(), {
    playbackState: 3,
    info: {
      MPMediaItemPropertyAlbumTitle: '',
      MPMediaItemPropertyArtist: '',
      MPMediaItemPropertyPlaybackDuration: 0,
      MPMediaItemPropertyTitle: '',
      MPNowPlayingInfoPropertyElapsedPlaybackTime: 10,
      MPNowPlayingInfoPropertyPlaybackRate: 0,
    },
  });
});

test('stop twice; later calls only check their arguments', () => {
  const controls = new SystemMediaControls(options, () => {});
  controls.setState(state({ track: track() }));
  assert.equal(controls.stop(), undefined);
  assert.deepEqual(addon.nowPlaying(), { playbackState: 3, info: null });
  for (const getter of getters) {
    assert.deepEqual(addon.remoteCommand(getter), { enabled: false, targets: 0 }, getter);
  }
  assert.equal(controls.stop(), undefined);
  assert.equal(controls.setState(state({ track: track() })), undefined);
  assert.deepEqual(addon.nowPlaying(), { playbackState: 3, info: null });
  assert.throws(() => controls.setState(state({ isPlaying: undefined })), {
    code: 'InvalidArg', message: 'Missing field `isPlaying`',
  });
});

test('a collected instance shuts its backend down', async () => {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  (() => new SystemMediaControls(options, () => {}))();
  assert.deepEqual(addon.remoteCommand('playCommand'), { enabled: true, targets: 1 });
  gc();
  await new Promise(setImmediate);
  assert.deepEqual(addon.remoteCommand('playCommand'), { enabled: false, targets: 0 });
});

// A child whose listener never gets its last event never ends: it is
// stopped, and the test fails saying so.
function runChild(script, args) {
  return new Promise((resolve, reject) => {
    execFile(process.execPath, [path.join(__dirname, script), ...args], { timeout: patienceMs }, (error, stdout, stderr) => {
      if (error && error.killed) {
        reject(new Error(`events lost: ${[script, ...args].join(' ')} was stopped after ${patienceMs} ms; its output: ${JSON.stringify(stdout)}`));
        return;
      }
      resolve({ code: error ? error.code : 0, lines: stdout.trim().split('\n').map((line) => JSON.parse(line)), stderr });
    });
  });
}

test('a throwing listener surfaces as an uncaught exception and later events still arrive', async () => {
  const handled = await runChild('throwing_listener_child.js', ['handled']);
  assert.deepEqual(handled, {
    code: 0, lines: [{ uncaught: 'listener failed' }, { seen: ['play', 'pause'] }], stderr: '',
  });
  const unhandled = await runChild('throwing_listener_child.js', []);
  assert.equal(unhandled.code, 1);
  assert.deepEqual(unhandled.lines, [{ seen: ['play'] }]);
  assert.match(unhandled.stderr, /Error: listener failed/);
});

test('running controls keep the process alive; after stop it exits by itself', async () => {
  // A child left running would hold the test run open through its stderr.
  const child = spawn(process.execPath, [path.join(__dirname, 'keep_alive_child.js')],
    { stdio: ['ignore', 'pipe', 'inherit'], timeout: patienceMs });
  let output = '';
  child.stdout.on('data', (chunk) => {
    output += chunk;
    if (output.startsWith('ready\n') && !child.signalled) {
      child.signalled = true;
      child.kill('SIGUSR2');
    }
  });
  const [code, signal] = await new Promise((resolve) => child.on('exit', (...ended) => resolve(ended)));
  assert.equal(signal, null, `the child was stopped after ${patienceMs} ms; its output: ${JSON.stringify(output)}`);
  assert.equal(code, 0);
  assert.equal(output, 'ready\n{"stopped":true}\n');
});
