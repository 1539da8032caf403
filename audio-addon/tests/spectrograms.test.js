'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const { thrown } = require('./render_inputs');
const { clickTrack } = require('./signals');

const beatInvalid = { code: 'InvalidArg', message: 'audio samples and sample rate must be valid' };
const vocalInvalid = { code: 'InvalidArg', message: 'channels and sample rate must be valid' };

const channels = (...lengths) => lengths.map((length) => new Float32Array(length));

function assertPlainProperties(object, keys) {
  assert.deepEqual(Object.keys(object), keys);
  for (const key of keys) {
    const { writable, enumerable, configurable } = Object.getOwnPropertyDescriptor(object, key);
    assert.ok(writable && enumerable && configurable, key);
  }
}

test('argument errors: code and message, in reading order', () => {
  const samples = new Float32Array(2048);
  const cases = [
    [() => addon.beatSpectrogram(new Float64Array(4), 22050), { code: 'InvalidArg', message: 'Expected Float32Array, got Float64Array' }],
    [() => addon.beatSpectrogram(new Float32Array(0), 'fast'), { code: 'NumberExpected', message: 'Cannot convert String to a 64-bit float' }],
    [() => addon.beatSpectrogram(samples), { code: 'NumberExpected', message: 'Cannot convert Undefined to a 64-bit float' }],
    [() => addon.beatSpectrogram(samples, 999), beatInvalid],
    [() => addon.beatSpectrogram(samples, NaN), beatInvalid],
    [() => addon.beatSpectrogram(new Float32Array(0), 22050), beatInvalid],
    [() => addon.vocalSpectrogram('left', 44100), { code: 'ArrayExpected', message: 'Failed to get Array length' }],
    [() => addon.vocalSpectrogram([samples, new Int16Array(4)], NaN), { code: 'InvalidArg', message: 'Expected Float32Array, got Int16Array' }],
    [() => addon.vocalSpectrogram(channels(0), null), { code: 'NumberExpected', message: 'Cannot convert Null to a 64-bit float' }],
    [() => addon.vocalSpectrogram([samples, new Float32Array(0)], 44100), vocalInvalid],
    [() => addon.vocalSpectrogram([samples, samples], Infinity), vocalInvalid],
    [() => addon.vocalSpectrogram([samples, samples], 999.5), vocalInvalid],
  ];
  cases.forEach(([call, expected], index) => assert.deepEqual(thrown(call), expected, `case ${index}`));
});

test('beat spectrogram: frame counts, and empty results for a wrong rate or too short input', async () => {
  const cases = [
    [22050, 22050, 51],
    [513, 22050, 0],
    [514, 22050, 2],
    [22050, 22051, 51],
    [22050, 22051.5, 0],
    [22050, 44100, 0],
  ];
  for (const [length, sampleRate, frames] of cases) {
    const result = await addon.beatSpectrogram(new Float32Array(length), sampleRate);
    assertPlainProperties(result, ['values', 'frames', 'mels', 'framesPerSecond']);
    assert.ok(result.values instanceof Float32Array);
    assert.deepEqual({ ...result, values: result.values.length },
      { values: frames * 128, frames, mels: 128, framesPerSecond: 50 }, `${length} samples at ${sampleRate} Hz`);
  }
  const silent = await addon.beatSpectrogram(new Float32Array(22050), 22050);
  assert.ok(silent.values.every((value) => value === Math.fround(9.9999994e-8)));
});

test('vocal spectrogram: frame counts, and empty results for a wrong shape, rate or length', async () => {
  const cases = [
    [channels(44100, 44100), 44100, 44],
    [channels(2050, 2050), 44100, 3],
    [channels(44100, 44100), 44101, 44],
    [channels(2049, 2049), 44100, 0],
    [channels(44100), 44100, 0],
    [channels(44100, 44100, 44100), 44100, 0],
    [channels(44100, 44099), 44100, 0],
    [[], 44100, 0],
    [channels(44100, 44100), 48000, 0],
  ];
  for (const [input, sampleRate, frames] of cases) {
    const result = await addon.vocalSpectrogram(input, sampleRate);
    assertPlainProperties(result, ['values', 'frames', 'channels', 'bins', 'framesPerSecond']);
    assert.ok(result.values instanceof Float32Array);
    assert.deepEqual({ ...result, values: result.values.length },
      { values: 2 * 2049 * frames, frames, channels: 2, bins: 2049, framesPerSecond: 43.06640625 },
      `${input.length} channels of ${input.map((c) => c.length)} at ${sampleRate} Hz`);
  }
});

test('vocal spectrogram of a constant 1.0: bin 0 = 2048 and bin 1 = 1024 in every frame of both channels', async () => {
  const { values, frames } = await addon.vocalSpectrogram([new Float32Array(44100).fill(1), new Float32Array(44100).fill(1)], 44100);
  for (let channel = 0; channel < 2; channel += 1) {
    for (let frame = 0; frame < frames; frame += 1) {
      const at = (bin) => values[(channel * 2049 + bin) * frames + frame];
      assert.equal(at(0), 2048);
      assert.equal(at(1), 1024);
      assert.ok(Math.abs(at(2)) < 1e-6 && Math.abs(at(2048)) < 1e-6);
    }
  }
});

test('the caller may change its samples right after the call', async () => {
  const mono = clickTrack({ bpm: 128, seconds: 3, sampleRate: 22050 });
  const expectedBeat = await addon.beatSpectrogram(mono.slice(), 22050);
  const pendingBeat = addon.beatSpectrogram(mono, 22050);
  mono.fill(0.5);
  assert.deepEqual(await pendingBeat, expectedBeat);

  const left = clickTrack({ bpm: 128, seconds: 2 });
  const right = clickTrack({ bpm: 100, seconds: 2 });
  const expectedVocal = await addon.vocalSpectrogram([left.slice(), right.slice()], 44100);
  const pendingVocal = addon.vocalSpectrogram([left, right], 44100);
  left.fill(0.5);
  right.fill(-0.5);
  assert.deepEqual(await pendingVocal, expectedVocal);
});

test('spectrograms and analyses running at once give the results of single runs', async () => {
  const mono = clickTrack({ bpm: 128, seconds: 5, sampleRate: 22050 });
  const stereo = [clickTrack({ bpm: 128, seconds: 5 }), clickTrack({ bpm: 90, seconds: 5 })];
  const single = [await addon.beatSpectrogram(mono, 22050), await addon.vocalSpectrogram(stereo, 44100)];
  const together = await Promise.all([
    addon.beatSpectrogram(mono, 22050), addon.vocalSpectrogram(stereo, 44100), addon.analyze(stereo[0], 44100, 5),
    addon.beatSpectrogram(mono, 22050), addon.vocalSpectrogram(stereo, 44100), addon.analyze(stereo[1], 44100, 5),
  ]);
  assert.deepEqual([together[0], together[1]], single);
  assert.deepEqual([together[3], together[4]], single);
});
