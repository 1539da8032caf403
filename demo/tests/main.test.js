'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const { readWav } = require('../wav');
const { synthesizeTrack } = require('../synth');
const { wavBytes, fixtureFolder } = require('./wav_fixture');

const { pathOf, fileOf } = fixtureFolder(test);

// A synthesised track as a 16-bit file.
function trackBytes(options) {
  const { channels, sampleRate } = synthesizeTrack(options);
  return wavBytes({ channels: channels.map((c) => Array.from(c, (x) => Math.round(x * 32767))), sampleRate });
}

function runJob(...files) {
  const main = path.join(__dirname, '..', 'main.js');
  return spawnSync(process.execPath, [main, ...files, pathOf('mix.wav')], { encoding: 'utf8' });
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
