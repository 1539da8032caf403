'use strict';
// A NaN or infinite sample is silence to every call that reads samples: one
// such sample changes a result no more than a 0 there would.
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const signals = require('./signals');
const { clickTrack } = require('./click_tracks');

const badValues = [NaN, Infinity, -Infinity];

// Runs `call` with 0 at samples[index], then with each bad value there.
async function assertBadSampleIsSilence(samples, index, call, label) {
  samples[index] = 0;
  const reference = await call();
  for (const value of badValues) {
    samples[index] = value;
    assert.deepEqual(await call(), reference, `${label}, ${value}`);
  }
  samples[index] = 0;
  return reference;
}

test('analyze measures a bad sample as silence', async () => {
  const rate = 44100;
  // Clicks on every beat, at -23 LUFS.
  const samples = signals.clickTrack({ bpm: 124, seconds: 40, sampleRate: rate }).map((x) => 1.2378 * x);
  const analyze = () => addon.analyze(samples, rate, 40);
  for (const index of [0, 20 * rate, samples.length - 1]) {
    const analysis = await assertBadSampleIsSilence(samples, index, analyze, `sample ${index}`);
    assert.equal(analysis.loudnessLufs.toFixed(1), '-23.0');
  }
});

test('renderTransition plans and renders around a bad sample as around a 0', async () => {
  const rate = 8000;
  const outgoing = clickTrack({ seconds: 40, rate, bpm: 120, hz: 1000 });
  const incoming = clickTrack({ seconds: 40, rate, bpm: 120, hz: 600 });
  const render = () => addon.renderTransition(outgoing, incoming, {});
  const cases = [
    // One NaN here moved the incoming start from 0.1 s to 16.1 s.
    ['incoming at 8 s', incoming, 8.0, { outgoingStart: 8.1, incomingStart: 0.1 }],
    ['outgoing at 32 s', outgoing, 32.0, { outgoingStart: 8.1, incomingStart: 0.1 }],
    ['outgoing in the transition', outgoing, 12.0, { outgoingStart: 8.1, incomingStart: 0.1 }],
  ];
  for (const [label, source, seconds, starts] of cases) {
    const result = await assertBadSampleIsSilence(source.channels[0], seconds * rate, render, label);
    assert.ok(result.rendered, result.rejected);
    assert.deepEqual({ outgoingStart: result.outgoingStart, incomingStart: result.incomingStart }, starts);
  }
});

test('the spectrograms take a bad sample as silence', async () => {
  const left = signals.clickTrack({ bpm: 124, seconds: 3, sampleRate: 44100 });
  const right = left.map((x) => 0.5 * x);
  await assertBadSampleIsSilence(left, 44100, () => addon.beatSpectrogram(left, 44100), 'beat');
  await assertBadSampleIsSilence(right, 44100, () => addon.vocalSpectrogram([left, right], 44100), 'vocal');
});
