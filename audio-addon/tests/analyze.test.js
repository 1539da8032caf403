'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const addon = require('..');
const { thrown } = require('./render_inputs');
const { clickTrack } = require('./signals');

const invalid = { code: 'InvalidArg', message: 'audio samples, sample rate, and duration must be valid' };
const silence = new Float32Array(441000);

const keys = [
  'analysisVersion', 'duration', 'bpm', 'beatInterval', 'firstBeat', 'beatConfidence', 'beats', 'downbeats',
  'phraseBoundaries', 'phrases', 'key', 'keyConfidence', 'chroma', 'audibleStartTime', 'pickupTime',
  'pickupConfidence', 'mixInTime', 'mixInConfidence', 'introEndTime', 'outroStartTime', 'contentEndTime',
  'mixOutTime', 'loudnessLufs', 'peakDbfs', 'dynamicRangeDb', 'energyCurve', 'lowEnergyCurve', 'midEnergyCurve',
  'highEnergyCurve', 'vocalActivityMask', 'vocalProbability', 'instrumentalProbability', 'mixInCandidates',
  'mixOutCandidates', 'meter', 'transitionFeatureFrames', 'structuralBoundaryCandidates',
];

const nestedKeys = {
  phrases: ['start', 'end', 'type', 'confidence'],
  energyCurve: ['time', 'energy'],
  lowEnergyCurve: ['time', 'energy'],
  midEnergyCurve: ['time', 'energy'],
  highEnergyCurve: ['time', 'energy'],
  mixInCandidates: ['time', 'score', 'type'],
  mixOutCandidates: ['time', 'score', 'type'],
  transitionFeatureFrames: ['time', 'energy', 'low', 'mid', 'high', 'vocal', 'novelty', 'transientDensity', 'stability'],
  structuralBoundaryCandidates: ['time', 'observedTime', 'confidence', 'source', 'noveltyPeak', 'energyDelta',
    'lowDelta', 'vocalDelta', 'stabilityBefore', 'stabilityAfter', 'downbeatDistance'],
};

// Every object of the result, nested ones included.
function* objectsOf(value) {
  if (value === null || typeof value !== 'object') return;
  if (!Array.isArray(value)) yield value;
  for (const inner of Object.values(value)) yield* objectsOf(inner);
}

function* numbersOf(value) {
  if (typeof value === 'number') yield value;
  else if (value !== null && typeof value === 'object') for (const inner of Object.values(value)) yield* numbersOf(inner);
}

test('argument errors: code and message, in reading order', () => {
  const samples = new Float32Array(1000);
  const detached = new Float32Array(16);
  structuredClone(detached.buffer, { transfer: [detached.buffer] });
  const cases = [
    [[new Float64Array(4), 44100, 1], { code: 'InvalidArg', message: 'Expected Float32Array, got Float64Array' }],
    [[new Float64Array(4), 'rate', 'duration'], { code: 'InvalidArg', message: 'Expected Float32Array, got Float64Array' }],
    [[[0, 1], 44100, 1], { code: 'InvalidArg', message: 'Get TypedArray info failed' }],
    [[samples], { code: 'NumberExpected', message: 'Cannot convert Undefined to a 64-bit float' }],
    [[new Float32Array(0), '44100', 1], { code: 'NumberExpected', message: 'Cannot convert String to a 64-bit float' }],
    [[samples, 44100], { code: 'NumberExpected', message: 'Cannot convert Undefined to a 64-bit float' }],
    [[samples, 999.99, 1], invalid],
    [[samples, NaN, 1], invalid],
    [[samples, Infinity, 1], invalid],
    ...[0, -0, -1, NaN, Infinity].map((duration) => [[samples, 44100, duration], invalid]),
    [[new Float32Array(0), 44100, 1], invalid],
    [[detached, 44100, 1], invalid],
  ];
  cases.forEach(([args, expected], index) => {
    assert.deepEqual(thrown(() => addon.analyze(...args)), expected, `case ${index}`);
  });
});

test('accepting edges: rate 1000, duration 5e-324, an argument beyond duration', async () => {
  const samples = new Float32Array(2000);
  for (const args of [[samples, 1000, 1], [samples, 44100, 5e-324], [samples, 44100, 1, 'ignored']]) {
    const analysis = await addon.analyze(...args);
    assert.equal(analysis.analysisVersion, 13);
  }
});

test('silence through the whole road: 37 keys in order, the figures of silence', async () => {
  const analysis = await addon.analyze(silence, 44100, 10);
  assert.deepEqual(Object.keys(analysis), keys);
  for (const [key, expected] of Object.entries(nestedKeys)) {
    for (const element of analysis[key]) assert.deepEqual(Object.keys(element), expected, key);
  }
  assert.deepEqual(Object.keys(analysis.meter), ['beatsPerBar', 'confidence', 'source']);
  assert.deepEqual(analysis.meter, { beatsPerBar: 4, confidence: 0.15, source: 'assumed-4-4' });
  assert.equal(analysis.bpm, 118.125);
  assert.equal(analysis.firstBeat, 0.0058);  // 256 / 44100
  assert.equal(analysis.beatConfidence, 0.0282);
  assert.equal(analysis.key, '');
  assert.equal(analysis.vocalProbability, 0.0832);
  assert.ok(analysis.vocalActivityMask.every((value) => value === 0.025));
  assert.deepEqual(analysis.phraseBoundaries, [0]);
  assert.deepEqual(analysis.phrases, []);
  assert.equal(analysis.energyCurve.length, 40);
  assert.ok(Array.isArray(analysis.beats) && Array.isArray(analysis.chroma));
  for (const object of objectsOf(analysis)) {
    for (const key of Object.keys(object)) {
      const { writable, enumerable, configurable } = Object.getOwnPropertyDescriptor(object, key);
      assert.ok(writable && enumerable && configurable, key);
    }
  }
});

test('a click track through the whole road: tempo, grid, downbeats, four decimals everywhere', async () => {
  const analysis = await addon.analyze(clickTrack({ bpm: 128, seconds: 30, firstClick: 0.5 }), 44100, 30);
  const period = 60 / 128;
  assert.ok(Math.abs(analysis.bpm - 128) < 0.05, `bpm ${analysis.bpm}`);
  const gridError = (time, first, step) => time - (first + Math.round((time - first) / step) * step);
  for (const beat of analysis.beats) assert.ok(Math.abs(gridError(beat, 0.5, period)) < 0.008, `beat ${beat}`);
  assert.ok(analysis.downbeats.length > 0);
  for (const downbeat of analysis.downbeats) {
    assert.ok(Math.abs(gridError(downbeat, 0.5, 4 * period)) < 0.008, `downbeat ${downbeat}`);
  }
  assert.notEqual(analysis.key, '');
  for (const number of numbersOf(analysis)) {
    assert.ok(Object.is(Math.round(number * 1e4) / 1e4, number), `${number} has more than four decimals`);
  }
});

test('a track with phrases and boundary candidates: their keys in order', async () => {
  // Clicks at a tenth of their level for 20 s, then at full level.
  const samples = clickTrack({ bpm: 120, seconds: 40 });
  samples.subarray(0, samples.length / 2).forEach((value, i) => { samples[i] = value / 10; });
  const analysis = await addon.analyze(samples, 44100, 40);
  assert.ok(analysis.phrases.length > 1, 'phrases');
  assert.ok(analysis.structuralBoundaryCandidates.length > 1, 'boundary candidates');
  for (const key of ['phrases', 'structuralBoundaryCandidates', 'mixInCandidates', 'mixOutCandidates']) {
    for (const element of analysis[key]) assert.deepEqual(Object.keys(element), nestedKeys[key], key);
  }
});

test('rounding: four decimals, halves away from zero on the 64-bit value, negative zero kept', async () => {
  // The duration comes back as given, rounded; a whole value too large to
  // scale by 10000 stays itself instead of becoming Infinity.
  const cases = [[123.45678, 123.4568], [0.00015, 0.0001], [0.00005, 0.0001], [5e-324, 0], [1e305, 1e305]];
  for (const [duration, expected] of cases) {
    assert.equal((await addon.analyze(silence, 44100, duration)).duration, expected, String(duration));
  }
  // A peak one f32 step below full scale is about -5e-7 dBFS, which rounds to negative zero.
  const nearlyFullScale = new Float32Array(441000).fill(0.99999994);
  assert.ok(Object.is((await addon.analyze(nearlyFullScale, 44100, 10)).peakDbfs, -0));
});

test('the caller may change its samples right after the call', async () => {
  const samples = clickTrack({ bpm: 120, seconds: 12 });
  const expected = await addon.analyze(samples.slice(), 44100, 12);
  const pending = addon.analyze(samples, 44100, 12);
  samples.fill(0.25);
  assert.deepEqual(await pending, expected);
});

// The pool's size cannot be seen from JavaScript; what can be seen is that
// contexts reused one after another, at once, and from another environment
// of the process all give the result of the first, freshly built context.
test('analyses at once, one after another and from a Worker give identical results', async () => {
  const samples = clickTrack({ bpm: 124, seconds: 12, firstAccent: 1 });
  const first = await addon.analyze(samples, 44100, 12);
  assert.deepEqual(await addon.analyze(samples, 44100, 12), first);
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const addon = require(${JSON.stringify(path.join(__dirname, '..'))});
    Promise.all([0, 1, 2].map(() => addon.analyze(workerData, 44100, 12))).then((results) => parentPort.postMessage(results));`,
  { eval: true, workerData: samples });
  const fromWorker = new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  const together = await Promise.all([0, 1, 2, 3, 4, 5].map(() => addon.analyze(samples, 44100, 12)));
  for (const result of [...together, ...(await fromWorker)]) assert.deepEqual(result, first);
});
