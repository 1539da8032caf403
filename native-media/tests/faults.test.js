'use strict';
// Teardown and load: collection without stop, a listener that throws under a
// stream of events from several threads, Workers terminated with running
// controls, covers whose reads block or hang, and an exit while a cover
// loads. Each runs in a process of its own, so that a crash fails its test
// with the process's output.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');

function runChild(args) {
  return new Promise((resolve) => {
    execFile(process.execPath, args, { timeout: 30000 },
      (error, stdout, stderr) => {
        resolve({ exit: error ? error.signal || error.code : 0, stderr, report: stdout ? JSON.parse(stdout) : null });
      });
  });
}

const runScenario = (scenario, nodeOptions = []) =>
  runChild([...nodeOptions, path.join(__dirname, 'faults_child.js'), scenario]);

const stopped = { playbackState: 3, info: null };

test('instances collected without stop shut their backends down and let the process end', async () => {
  const { exit, stderr, report } = await runScenario('collected', ['--expose-gc']);
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  assert.deepEqual(report, { before: 8 * 9, after: 0, nowPlaying: stopped, received: Array(8).fill('play') });
});

test('a listener that throws on every event receives every event sent from four threads', async () => {
  const { exit, stderr, report } = await runScenario('throwingListener');
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  assert.deepEqual(report, { counts: { play: 50, pause: 50, next: 50, previous: 50 }, uncaught: 200 });
});

test('Workers terminated with running controls and events on the way leave no handler behind', async () => {
  const { exit, stderr, report } = await runScenario('terminatedWorkers');
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  assert.deepEqual(report, { running: 4 * 9, after: 0, firedAfter: Array(9).fill(0), nowPlaying: stopped });
});

test('covers whose reads block hold a few threads, and after stop only while they block', async () => {
  const { exit, stderr, report } = await runScenario('manyBlockedCovers');
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  assert.ok(report.loading >= 1 && report.loading <= 16, `threads while loading: ${report.loading}`);
  assert.ok(report.stopped <= report.loading, `threads after stop: ${report.stopped}`);
  assert.equal(report.threadsLeft, 0);
});

test('reads that hang hold back no newer cover and at most 16 threads, and show nothing after stop', async () => {
  const { exit, stderr, report } = await runScenario('hungCovers');
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  const newest = { width: 64, height: 64 };
  assert.deepEqual(report, {
    older: 6, newest, afterOlder: newest, atBound: 16, beyondBound: 16, nowPlaying: stopped, stillHung: 8,
  });
});

test('a cover load outlives the Worker that alone loaded the module', async () => {
  const { exit, stderr, report } = await runChild([path.join(__dirname, 'unloaded_module_child.js')]);
  assert.deepEqual({ exit, stderr, report }, { exit: 0, stderr: '', report: { fed: true, threadsLeft: 0 } });
});

test('the process exits cleanly while covers are still loading', async () => {
  for (let run = 0; run < 5; run += 1) {
    assert.deepEqual(await runScenario('exitWhileLoadingCover'), { exit: 0, stderr: '', report: { exiting: true } });
  }
});
