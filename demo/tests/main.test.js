'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');

const { readWav } = require('../wav');
const { wavBytes, trackBytes, fixtureFolder } = require('./wav_fixture');

const { pathOf, fileOf } = fixtureFolder(test);
const MAIN = path.join(__dirname, '..', 'main.js');

function runJob(...files) {
  return spawnSync(process.execPath, [MAIN, ...files, pathOf('mix.wav')], { encoding: 'utf8' });
}

const outgoing = fileOf('outgoing.wav', trackBytes({ bpm: 124, seconds: 12, seed: 1 }));

test('mixes two files into one', () => {
  const incoming = fileOf('incoming.wav', trackBytes({ bpm: 128, seconds: 12, chords: 'C_MAJOR', seed: 2 }));
  const run = runJob(outgoing, incoming);
  assert.equal(run.status, 0, run.stderr);
  const mix = readWav(pathOf('mix.wav'));
  assert.equal(mix.sampleRate, 44100);
  assert.equal(mix.channels.length, 2);
});

test('refuses a file it cannot mix, naming it and saying why, and exits non-zero', () => {
  const whole = trackBytes({ bpm: 124, seconds: 6, seed: 3 });
  // At 1000 Hz, 8 s give the tempo search too few frames to find a tempo in.
  const slow = wavBytes({ channels: [Array.from({ length: 8000 }, (_, i) => (i % 500 < 20 ? 20000 : 0))], sampleRate: 1000 });
  const cases = [
    ['missing.wav', null, 'cannot read', 'no such file'],
    ['truncated.wav', whole.subarray(0, 1000), 'cannot read', 'truncated: the file ends 0.0 s into its 6.0 s of audio'],
    ['notes.wav', Buffer.from('not sound at all'), 'cannot read', 'not a WAV file'],
    ['alaw.wav', wavBytes({ channels: [[1, 2]], bits: 8, formatCode: 6 }), 'cannot read',
      'unsupported format: format code 6 with 8-bit samples (readable: 8/16/24/32-bit integer PCM and 32/64-bit float)'],
    ['short.wav', trackBytes({ bpm: 124, seconds: 2.5, seed: 4 }), 'cannot mix',
      'too short to hold a transition (2.5 s, at least 4 s needed)'],
    ['65-channels.wav', wavBytes({ channels: Array.from({ length: 65 }, () => [1, 2]) }), 'cannot read',
      'unsupported format: 65 channels (readable: 1 to 64)'],
    ['999-hz.wav', wavBytes({ channels: [[1, 2], [1, 2]], sampleRate: 999 }), 'cannot read',
      'unsupported format: sample rate 999 Hz (readable: 1000 Hz and above)'],
    ['slow.wav', slow, 'cannot mix', 'no tempo found'],
  ];
  for (const [name, bytes, action, reason] of cases) {
    const file = bytes ? fileOf(name, bytes) : pathOf(name);
    for (const files of [[file, outgoing], [outgoing, file]]) {
      const run = runJob(...files);
      assert.equal(run.stderr, `${action} ${file}: ${reason}\n`, name);
      assert.equal(run.status, 1, name);
    }
  }
});

test('refuses, before any work, an input name that cannot stand for a file, and arguments it does not take', () => {
  const incoming = fileOf('incoming-kept.wav', trackBytes({ bpm: 128, seconds: 6, chords: 'C_MAJOR', seed: 2 }));
  const kept = pathOf('kept.wav');
  fs.writeFileSync(kept, 'the previous mix');
  const usage = 'usage: scripts/demo [outgoing.wav incoming.wav [mix.wav]]';
  const cases = [
    [['', incoming, kept], "cannot read '': an empty name", 1],
    [[outgoing, '', kept], "cannot read '': an empty name", 1],
    [[`${outgoing}/`, incoming, kept], `cannot read ${outgoing}/: a folder name, not a file name`, 1],
    [[`${outgoing}/.`, incoming, kept], `cannot read ${outgoing}/.: a folder name, not a file name`, 1],
    [[`${outgoing}/a.wav`, incoming, kept], `cannot read ${outgoing}/a.wav: no such file`, 1],
    [[outgoing, incoming, kept, 'more.wav'], usage, 2],
    [[outgoing], usage, 2],
  ];
  for (const [args, line, status] of cases) {
    const run = spawnSync(process.execPath, [MAIN, ...args], { encoding: 'utf8' });
    assert.equal(run.stderr, `${line}\n`, args.join(' '));
    assert.equal(run.stdout, '', args.join(' '));
    assert.equal(run.status, status, args.join(' '));
  }
  assert.equal(fs.readFileSync(kept, 'utf8'), 'the previous mix');
});

// A reader that stops early (`scripts/demo a.wav b.wav m.wav | head -1`) costs no mix.
test('a standard output whose reader has gone: the mix written, the job ending as on SIGPIPE', async () => {
  const incoming = fileOf('incoming-piped.wav', trackBytes({ bpm: 128, seconds: 12, chords: 'C_MAJOR', seed: 2 }));
  const folder = pathOf('piped');
  fs.mkdirSync(folder);
  const mix = path.join(folder, 'mix.wav');
  const job = spawn(process.execPath, [MAIN, outgoing, incoming, mix], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  job.stderr.on('data', (chunk) => { stderr += chunk; });
  job.stdout.once('data', () => job.stdout.destroy());
  const [status] = await once(job, 'close');
  assert.equal(stderr, '');
  assert.equal(status, 141);
  assert.deepEqual(fs.readdirSync(folder), ['mix.wav']);
  assert.equal(readWav(mix).channels.length, 2);
});

test('refuses two files of different channel counts, naming both', () => {
  const surround = fileOf('surround.wav', trackBytes({ count: 6, bpm: 128, seconds: 6, seed: 5 }));
  for (const files of [[surround, outgoing], [outgoing, surround]]) {
    const run = runJob(...files);
    const counts = files[0] === surround ? '6 and 2' : '2 and 6';
    assert.equal(run.stderr, `cannot mix ${files[0]} with ${files[1]}: channel counts ${counts} differ, and neither is mono\n`);
    assert.equal(run.status, 1);
  }
});

test('refuses, before any work, an output that is an input or cannot be written', () => {
  const folder = path.dirname(outgoing);
  const incoming = fileOf('other.wav', trackBytes({ bpm: 128, seconds: 6, chords: 'C_MAJOR', seed: 6 }));
  const originals = [outgoing, incoming].map((file) => fs.readFileSync(file));
  fs.linkSync(outgoing, pathOf('hard-link.wav'));
  fs.symlinkSync(outgoing, pathOf('soft-link.wav'));
  fs.mkdirSync(pathOf('a-folder'));
  const replaces = (input) => `the mix would replace its input ${input}`;
  const cases = [
    [['outgoing.wav', 'other.wav', 'outgoing.wav'], replaces('outgoing.wav')],
    [['outgoing.wav', 'other.wav', './other.wav'], replaces('other.wav')],
    [['./outgoing.wav', 'other.wav', `${folder}/outgoing.wav`], replaces('./outgoing.wav')],
    [['outgoing.wav', 'other.wav', 'hard-link.wav'], replaces('outgoing.wav')],
    [['outgoing.wav', 'other.wav', 'soft-link.wav'], replaces('outgoing.wav')],
    [['soft-link.wav', 'other.wav', 'outgoing.wav'], replaces('soft-link.wav')],
    [['outgoing.wav', 'other.wav', 'no-such-folder/mix.wav'], 'no such folder'],
    [['outgoing.wav', 'other.wav', 'outgoing.wav/mix.wav'], 'no such folder'],
    [['outgoing.wav', 'other.wav', 'a-folder'], 'a folder, not a file'],
    [['outgoing.wav', 'other.wav', '/dev/full'], 'not a regular file'],
  ];
  for (const [args, reason] of cases) {
    const run = spawnSync(process.execPath, [MAIN, ...args], { cwd: folder, encoding: 'utf8' });
    assert.equal(run.stderr, `cannot write ${args[2]}: ${reason}\n`, args.join(' '));
    assert.equal(run.stdout, '', args.join(' '));
    assert.equal(run.status, 1, args.join(' '));
  }
  assert.deepEqual([outgoing, incoming].map((file) => fs.readFileSync(file)), originals);
});

test('a write that fails part-way leaves the previous file as it was and no temporary file', () => {
  const incoming = fileOf('incoming-too.wav', trackBytes({ bpm: 128, seconds: 12, chords: 'C_MAJOR', seed: 2 }));
  const folder = pathOf('kept');
  const mix = path.join(folder, 'mix.wav');
  fs.mkdirSync(folder);
  fs.writeFileSync(mix, 'the previous mix');
  // A file-size limit of 256 KiB, far below the mix.
  const run = spawnSync('bash', ['-c', 'ulimit -f 256 && exec "$@"', 'bash', process.execPath, MAIN, outgoing, incoming, mix],
    { encoding: 'utf8' });
  assert.equal(run.stderr, `cannot write ${mix}: larger than the file-size limit\n`);
  assert.equal(run.status, 1);
  assert.equal(fs.readFileSync(mix, 'utf8'), 'the previous mix');
  assert.deepEqual(fs.readdirSync(folder), ['mix.wav']);
});
