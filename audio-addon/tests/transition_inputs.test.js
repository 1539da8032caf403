'use strict';
// Reading order and source checks of the render functions' input objects.
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const { source, selection, thrown } = require('./render_inputs');

const invalid = (message) => ({ code: 'InvalidArg', message });
const frames = (...lengths) => lengths.map((length) => new Float32Array(length));

test('source checks, in order, under the side label', () => {
  const cases = [
    [{ channels: [] }, 'outgoing PCM has no channels'],
    [{ channels: frames(0, 5) }, 'outgoing PCM is empty'],
    [{ channels: frames(...Array(65).fill(1000)) }, 'outgoing PCM has 65 channels, beyond the 64 a render can take'],
    // The count is checked before any channel: an empty one is not reached.
    [{ channels: frames(0, ...Array(99).fill(5)), sampleRate: NaN }, 'outgoing PCM has 100 channels, beyond the 64 a render can take'],
    [{ channels: frames(1000, 999) }, 'outgoing PCM channels have differing lengths'],
    [{ channels: frames(1000, 999), sampleRate: NaN }, 'outgoing PCM channels have differing lengths'],
    [{ sampleRate: 999.5 }, 'outgoing sample rate 999.5 is not usable'],
    [{ sampleRate: NaN }, 'outgoing sample rate NaN is not usable'],
    [{ sampleRate: -0 }, 'outgoing sample rate -0 is not usable'],
    [{ sampleRate: -Infinity }, 'outgoing sample rate -inf is not usable'],
    [{ channels: frames(3969001) }, 'outgoing PCM is 90.0s, beyond the 90s an overlap slice should ever be'],
    [{ channels: frames(4200000) }, 'outgoing PCM is 95.2s, beyond the 90s an overlap slice should ever be'],
    // The limit divides by the 64-bit rate, not the truncated 44100.
    [{ channels: frames(3969082), sampleRate: 44100.9 }, 'outgoing PCM is 90.0s, beyond the 90s an overlap slice should ever be'],
  ];
  for (const [outgoing, message] of cases) {
    assert.deepEqual(thrown(() => addon.renderTransition(source(outgoing), source(), {})), invalid(message), message);
  }
});

test('an unusable sample rate is written as JavaScript writes it, in a short text', () => {
  const shown = new Map([[-0, '-0'], [NaN, 'NaN'], [-Infinity, '-inf'], [Infinity, 'inf']]);
  for (const sampleRate of [5e-324, -5e-324, 2.2250738585072014e-308, 1e-7, 0.000001, -1e300, -Number.MAX_VALUE, -0, NaN, Infinity, -Infinity]) {
    const { message } = thrown(() => addon.renderTransition(source({ sampleRate }), source(), {}));
    assert.equal(message, `outgoing sample rate ${shown.get(sampleRate) ?? String(sampleRate)} is not usable`);
    assert.ok(message.length < 60, message);
  }
});

test('a channel count beyond a render is refused from the array length, before any element is read', () => {
  let reads = 0;
  const watched = Object.defineProperty(new Array(65).fill(new Float32Array(1000)), 0, { get: () => { reads += 1; return 3; } });
  const cases = [
    [watched, 'outgoing PCM has 65 channels, beyond the 64 a render can take'],
    [new Array(1e7), 'outgoing PCM has 10000000 channels, beyond the 64 a render can take'],
    [[3, ...frames(...Array(99).fill(5))], 'outgoing PCM has 100 channels, beyond the 64 a render can take'],
  ];
  for (const [channels, message] of cases) {
    assert.deepEqual(thrown(() => addon.renderTransition(source({ channels }), source(), {})), invalid(message));
  }
  assert.equal(reads, 0);
});

test('edges that pass: the incoming check is reached', () => {
  const empty = source({ channels: [] });
  const passing = [{ sampleRate: 1000 }, { sampleRate: 44100.9 }, { channels: frames(3969000) }, { channels: frames(3969001), sampleRate: 44100.9 },
    { channels: frames(...Array(64).fill(1000)) }];
  for (const outgoing of passing) {
    assert.deepEqual(thrown(() => addon.renderTransition(source(outgoing), empty, {})), invalid('incoming PCM has no channels'));
  }
});

test('a detached Float32Array counts as an empty channel', () => {
  const channel = new Float32Array(1000);
  structuredClone(channel.buffer, { transfer: [channel.buffer] });
  assert.deepEqual(thrown(() => addon.renderTransition(source({ channels: [channel] }), source(), {})), invalid('outgoing PCM is empty'));
});

test('every argument is read before any source is checked', () => {
  const empty = source({ channels: [] });
  assert.deepEqual(thrown(() => addon.renderTransition(empty, empty, { beatLengths: [4, 'x'] })), {
    code: 'NumberExpected', message: 'Cannot convert String to an unsigned 32-bit integer on JsTransitionOptions.beatLengths',
  });
  assert.deepEqual(thrown(() => addon.renderTransition(source({ bpm: 'fast' }), source({ bpm: null }), {})), {
    code: 'NumberExpected', message: 'Cannot convert String to a 64-bit float on JsTransitionSource.bpm',
  });
  assert.deepEqual(thrown(() => addon.renderTransition(source(), empty, {})), invalid('incoming PCM has no channels'));
});

test('a conversion failure inside a region constraint is wrapped twice and ends the reading', () => {
  // endLatest is read after startLatest: its getter must not run.
  const incoming = { get endLatest() { throw new Error('read after the first failure'); }, startLatest: null };
  assert.deepEqual(thrown(() => addon.renderTransition(source(), source(), { incoming })), {
    code: 'NumberExpected', message: 'Cannot convert Null to a 64-bit float on JsRegionConstraint.startLatest on JsTransitionOptions.incoming',
  });
});

test('a failed lookup inside a region constraint throws the exception the host left pending', () => {
  const failure = new Error('getter failed');
  const incoming = { get startEarliest() { throw failure; } };
  assert.throws(() => addon.renderTransition(source(), source(), { incoming }), (error) => error === failure);
});

test('selected transition: required fields after every earlier one', () => {
  const planned = (selected, options = {}) => addon.renderPlannedTransition(source(), source(), selected, options);
  assert.deepEqual(thrown(() => planned(selection({ targetBpm: undefined }))), invalid('Missing field `targetBpm`'));
  assert.deepEqual(thrown(() => planned(selection({ outgoingBpm: '1', targetBpm: undefined }))), {
    code: 'NumberExpected', message: 'Cannot convert String to a 64-bit float on JsSelectedTransition.outgoingBpm',
  });
  assert.deepEqual(thrown(() => planned(selection({ filterSweep: false }))), {
    code: 'NumberExpected', message: 'Cannot convert Boolean to a 64-bit float on JsSelectedTransition.filterSweep',
  });
  assert.deepEqual(thrown(() => planned(selection(), { duckCurve: 'x' })), {
    code: 'ArrayExpected', message: 'Failed to get Array length on JsPlannedTransitionOptions.duckCurve',
  });
});
