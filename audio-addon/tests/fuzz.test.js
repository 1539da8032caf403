'use strict';
// Every export with values of every JavaScript kind in every argument, field
// and array element: each call throws at once or gives a Promise that
// settles, and nothing crashes or hangs. QUORVEL_FUZZ_SEED and
// QUORVEL_FUZZ_RANDOM_CASES vary the random combinations.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const addon = require('..');
const { runChild } = require('./fuzz_harness');
const { clickTrack } = require('./click_tracks');
const { source, selection, thrown } = require('./render_inputs');

const seed = process.env.QUORVEL_FUZZ_SEED || '1';
const randomCases = process.env.QUORVEL_FUZZ_RANDOM_CASES || '200';

test(`values of every kind in every place, and ${randomCases} random combinations of seed ${seed}`, { timeout: 240000 }, async () => {
  const report = await runChild(path.join(__dirname, 'fuzz_child.js'),
    { QUORVEL_FUZZ_SEED: seed, QUORVEL_FUZZ_RANDOM_CASES: randomCases }, 200000);
  assert.deepEqual(report.faults, []);
  assert.ok(report.count > 8000, `${report.count} cases ran`);
});

// Found by the fuzzing.

test('an array that claims 2^32 - 1 elements and holds none fails at its first hole, or by its count as channels', () => {
  const sparse = () => {
    const array = [];
    array.length = 2 ** 32 - 1;
    return array;
  };
  const noNumber = (where) => ({ code: 'NumberExpected', message: `Cannot convert Undefined to a 64-bit float on ${where}` });
  const noReference = { code: 'InvalidArg', message: 'Failed to create reference from TypedArray' };
  const cases = [
    [() => addon.renderTransition(source({ beats: sparse() }), source(), {}), noNumber('JsTransitionSource.beats')],
    // A channel count is refused from the length, before any element.
    [() => addon.renderTransition(source({ channels: sparse() }), source(), {}),
      { code: 'InvalidArg', message: 'outgoing PCM has 4294967295 channels, beyond the 64 a render can take' }],
    [() => addon.renderPlannedTransition(source(), source(), selection(), { duckCurve: sparse() }),
      noNumber('JsPlannedTransitionOptions.duckCurve')],
    [() => addon.vocalSpectrogram(sparse(), 44100), noReference],
  ];
  cases.forEach(([call, expected], index) => assert.deepEqual(thrown(call), expected, `case ${index}`));
});

test('a Float32Array that a getter detaches while the arguments are read counts as empty', () => {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  // Large enough that its freed memory goes back to the system.
  const samples = () => new Float32Array(1 << 22);
  const detaching = (array, value) => ({
    get() {
      structuredClone(array.buffer, { transfer: [array.buffer] });
      gc();
      return value;
    },
  });
  const channels = [samples()];
  Object.defineProperty(channels, 1, detaching(channels[0], samples()));
  const outgoing = source({ channels: [samples()] });
  Object.defineProperty(outgoing, 'bpm', detaching(outgoing.channels[0], 120));
  const incoming = source({ channels: [samples()] });
  const planned = selection();
  Object.defineProperty(planned, 'strategy', detaching(incoming.channels[0], 'bass_swap'));
  const cases = [
    [() => addon.vocalSpectrogram(channels, 44100), { code: 'InvalidArg', message: 'channels and sample rate must be valid' }],
    [() => addon.renderTransition(outgoing, source(), {}), { code: 'InvalidArg', message: 'outgoing PCM is empty' }],
    [() => addon.renderPlannedTransition(source(), incoming, planned, {}), { code: 'InvalidArg', message: 'incoming PCM is empty' }],
  ];
  cases.forEach(([call, expected], index) => assert.deepEqual(thrown(call), expected, `case ${index}`));
});

// A 20 Hz high-pass at 1 MHz has its poles so near the unit circle that
// coefficients worked out in 32 bits put them outside it.
test('a bass swap at 1 MHz renders finite samples', async () => {
  const rate = 1e6;
  const result = await addon.renderPlannedTransition(
    clickTrack({ seconds: 2, rate }), clickTrack({ seconds: 2, rate, hz: 400 }),
    selection({ outgoingStart: 0, duration: 1.875, beats: 4, outgoingBpm: 128, incomingBpm: 128, targetBpm: 128 }), {});
  assert.equal(result.rendered, true);
  assert.equal(result.channels[0].findIndex((sample) => !Number.isFinite(sample)), -1);
});
