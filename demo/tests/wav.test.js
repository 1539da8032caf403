'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { WaveFile } = require('wavefile');

const { readWav, writeWav } = require('../wav');
const { wavBytes, fixtureFolder } = require('./wav_fixture');

const { pathOf, fileOf } = fixtureFolder(test);

// The extremes of each integer format, zero and the smallest steps; each channel
// differs so that a mix-up of channels shows.
function integerChannels(bits, count) {
  const top = 2 ** (bits - 1);
  return Array.from({ length: count }, (_, c) => [-top, -top + 1, -1, 0, 1, top - 1, c + 2, -(c + 3)]);
}

const formats = [
  { name: '8-bit integer mono', bits: 8, count: 1 },
  { name: '16-bit integer stereo', bits: 16, count: 2 },
  { name: '16-bit integer stereo, extensible', bits: 16, count: 2, extensible: true },
  { name: '24-bit integer stereo', bits: 24, count: 2 },
  { name: '24-bit integer 6 channels, extensible', bits: 24, count: 6, extensible: true },
  { name: '32-bit integer stereo', bits: 32, count: 2 },
  { name: '32-bit integer mono, extensible', bits: 32, count: 1, extensible: true },
];

for (const { name, bits, count, extensible } of formats) {
  test(`reads ${name} samples as their value over full scale`, () => {
    const channels = integerChannels(bits, count);
    const track = readWav(fileOf(`${name}.wav`, wavBytes({ channels, bits, extensible, sampleRate: 48000 })));
    assert.equal(track.sampleRate, 48000);
    // Exact up to 24 bits; 32-bit ones keep the 24 bits a float holds.
    const expected = channels.map((values) => Float32Array.from(values, (v) => v / 2 ** (bits - 1)));
    assert.deepEqual(track.channels, expected);
  });
}

test('reads 32-bit and 64-bit float samples, plain and extensible, with any channel count', () => {
  const values = [-1, -0.5, 0, 1e-9, 0.25, 1, 1.5, -2];
  for (const [bits, count, extensible] of [[32, 1, false], [32, 2, false], [32, 4, true], [64, 2, false]]) {
    const channels = Array.from({ length: count }, (_, c) => values.map((v) => v * (c + 1)));
    const track = readWav(fileOf(`float${bits}x${count}.wav`, wavBytes({ channels, bits, float: true, extensible })));
    assert.deepEqual(track.channels, channels.map((c) => Float32Array.from(c)), `${bits}-bit, ${count} channels`);
  }
});

test('writes 32-bit float files, section after section, that read back sample for sample', () => {
  for (const count of [1, 2, 6]) {
    const channels = Array.from({ length: count }, (_, c) => Float32Array.from({ length: 1001 }, (_, i) => Math.sin(i * (c + 1)) * 1.2));
    const sections = [300, 1001].map((end, s) => channels.map((samples) => samples.subarray(s * 300, end)));
    const file = pathOf(`written${count}.wav`);
    assert.equal(writeWav(file, sections, 22050), 1001);
    assert.deepEqual(readWav(file), { channels, sampleRate: 22050 });
    // Another reader sees the same header.
    const wav = new WaveFile(fs.readFileSync(file));
    assert.deepEqual([wav.fmt.audioFormat, wav.fmt.numChannels, wav.fmt.sampleRate, wav.fmt.bitsPerSample, wav.fact.dwSampleLength],
      [3, count, 22050, 32, 1001]);
  }
});

test('refuses what it cannot read, naming the file and the reason', () => {
  const second = wavBytes({ channels: [new Array(44100).fill(1000), new Array(44100).fill(-1000)] });
  const bigEndian = new WaveFile();
  bigEndian.fromScratch(1, 44100, '16', [1, 2], { container: 'RIFX' });
  const cases = [
    ['missing.wav', null, 'no such file'],
    ['text.wav', Buffer.from('these are words, not sound\n'), 'not a WAV file'],
    ['empty.wav', Buffer.alloc(0), 'not a WAV file'],
    ['head.wav', second.subarray(0, 1000), 'truncated: the file ends 0.0 s into its 1.0 s of audio'],
    ['half.wav', second.subarray(0, 44 + 88200), 'truncated: the file ends 0.5 s into its 1.0 s of audio'],
    ['header.wav', second.subarray(0, 30), 'truncated: the file ends inside its header'],
    ['alaw.wav', wavBytes({ channels: [[1, 2]], bits: 8, formatCode: 6 }),
      'unsupported format: format code 6 with 8-bit samples (readable: 8/16/24/32-bit integer PCM and 32/64-bit float)'],
    ['extensible-mulaw.wav', wavBytes({ channels: [[1, 2]], bits: 8, formatCode: 7, extensible: true }),
      'unsupported format: format code 7 with 8-bit samples (readable: 8/16/24/32-bit integer PCM and 32/64-bit float)'],
    ['16-bit-float.wav', wavBytes({ channels: [[1, 2]], bits: 16, formatCode: 3 }),
      'unsupported format: format code 3 with 16-bit samples (readable: 8/16/24/32-bit integer PCM and 32/64-bit float)'],
    ['no-rate.wav', wavBytes({ channels: [[1, 2]], sampleRate: 0 }), 'unsupported format: channel count 1, sample rate 0 Hz'],
    ['rifx.wav', bigEndian.toBuffer(), 'unsupported format: RIFX container (readable: RIFF)'],
  ];
  for (const [name, bytes, reason] of cases) {
    const file = bytes ? fileOf(name, bytes) : pathOf(name);
    assert.throws(() => readWav(file), { name: 'FileRefused', message: `cannot read ${file}: ${reason}` }, name);
  }
});
