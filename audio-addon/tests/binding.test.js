'use strict';
// The binding layer's reading and throwing rules, through the exports that read objects.
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const { source, selection, thrown } = require('./render_inputs');

const render = (outgoing, options = {}) => addon.renderTransition(outgoing, source(), options);
const planned = (selected) => addon.renderPlannedTransition(source(), source(), selected, {});

test('field conversions: code and message', () => {
  const cases = [
    [() => render(source({ bpm: undefined })), 'InvalidArg', 'Missing field `bpm`'],
    [() => render(source({ bpm: null })), 'NumberExpected', 'Cannot convert Null to a 64-bit float on JsTransitionSource.bpm'],
    [() => render(source({ sampleRate: '44100' })), 'NumberExpected', 'Cannot convert String to a 64-bit float on JsTransitionSource.sampleRate'],
    [() => render(source({ beats: [0, 1, '2'] })), 'NumberExpected', 'Cannot convert String to a 64-bit float on JsTransitionSource.beats'],
    [() => render(source({ channels: 'left' })), 'ArrayExpected', 'Failed to get Array length on JsTransitionSource.channels'],
    [() => render(source({ channels: [new Int16Array(4)] })), 'InvalidArg', 'Expected Float32Array, got Int16Array on JsTransitionSource.channels'],
    [() => render(source({ channels: [new BigInt64Array(4)] })), 'InvalidArg', 'Expected Float32Array, got UnknownArray on JsTransitionSource.channels'],
    [() => render(source({ channels: [[0, 1]] })), 'InvalidArg', 'Get TypedArray info failed on JsTransitionSource.channels'],
    [() => render(source({ channels: [3] })), 'InvalidArg', 'Failed to create reference from TypedArray on JsTransitionSource.channels'],
    [() => render(source(), { beatLengths: [8n] }), 'NumberExpected',
      'Cannot convert BigInt to an unsigned 32-bit integer on JsTransitionOptions.beatLengths'],
    [() => render(source(), { diagnostics: 1 }), 'BooleanExpected', 'Cannot convert the value to a boolean on JsTransitionOptions.diagnostics'],
    [() => render(source(), { outgoing: { startEarliest: '5' } }), 'NumberExpected',
      'Cannot convert String to a 64-bit float on JsRegionConstraint.startEarliest on JsTransitionOptions.outgoing'],
  ];
  for (const [call, code, message] of cases) {
    assert.deepEqual(thrown(call), { code, message });
  }
});

test('text conversions describe the value', () => {
  const cases = [
    [3, '`Number 3 `'],
    [true, '`Boolean true `'],
    [{ a: 1 }, '`Object {"a":1}`'],
    [function fade() {}, '`function fade(..) `'],
    [null, '`Null`'],
    [Symbol('s'), '`Symbol`'],
    [10n, '`BigInt 10 `'],
    [-(2n ** 64n), '`BigInt -18446744073709551616 `'],
    // Written whole, a BigInt this long would cost as much as its digits.
    [2n ** 4000n, '`BigInt of more than 3968 bits `'],
  ];
  for (const [strategy, description] of cases) {
    assert.deepEqual(thrown(() => planned(selection({ strategy }))), {
      code: 'StringExpected',
      message: `Cannot convert ${description} to a text on JsSelectedTransition.strategy`,
    });
  }
  assert.deepEqual(thrown(() => planned(selection({ beats: 'eight' }))), {
    code: 'NumberExpected',
    message: 'Cannot convert String to an unsigned 32-bit integer on JsSelectedTransition.beats',
  });
});

// The first 1000 bytes of the description, at a character boundary, then an ellipsis.
function capped(description) {
  const bytes = Buffer.from(description);
  if (bytes.length <= 1000) return description;
  let end = 1000;
  while (end > 0 && (bytes[end] & 0xc0) === 0x80) end -= 1;
  return `${bytes.subarray(0, end).toString()}\u2026`;
}

test('long descriptions are cut to 1000 bytes with an ellipsis', () => {
  const counting = Array.from({ length: 1e6 }, (_, i) => i);
  const nested = Array.from({ length: 400 }, (_, i) => [i, [String(i)], { i }]);
  const accented = { title: '\u00e9'.repeat(5000), more: 1 };
  const longKeys = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`key${i}`.padEnd(20, '-'), i]));
  const cases = [
    [counting, `Object ${JSON.stringify(counting.slice(0, 400))}`],
    [nested, `Object ${JSON.stringify(nested)}`],
    [accented, `Object ${JSON.stringify(accented)}`],
    [longKeys, `Object ${JSON.stringify(longKeys)}`],
    [Object.defineProperty(() => {}, 'name', { value: 'f'.repeat(2000) }), `function ${'f'.repeat(2000)}(..) `],
  ];
  for (const [strategy, description] of cases) {
    const { code, message } = thrown(() => planned(selection({ strategy })));
    assert.equal(code, 'StringExpected');
    assert.equal(message, `Cannot convert \`${capped(description)}\` to a text on JsSelectedTransition.strategy`);
    assert.ok(Buffer.byteLength(message) < 1100);
  }
  // A long array that holds itself ends its text where it does, as a short one does.
  const cyclic = new Array(5000).fill(0);
  cyclic[3000] = cyclic;
  cyclic[0] = cyclic;
  assert.deepEqual(thrown(() => planned(selection({ strategy: cyclic }))), {
    code: 'StringExpected',
    message: 'Cannot convert `Object [\u2026` to a text on JsSelectedTransition.strategy',
  });
  // Up to the limit a description is whole.
  const fits = 'y'.repeat(1000 - 'Object {"s":""}'.length);
  assert.equal(thrown(() => planned(selection({ strategy: { s: fits } }))).message,
    `Cannot convert \`Object {"s":"${fits}"}\` to a text on JsSelectedTransition.strategy`);
});

test('an unknown strategy name is quoted as far as a description is', () => {
  const cases = [
    ['x'.repeat(2 ** 24), `${'x'.repeat(1000)}\u2026`],
    ['\u00e9'.repeat(600), `${'\u00e9'.repeat(500)}\u2026`],
    [`bass_swap${'y'.repeat(991)}`, `bass_swap${'y'.repeat(991)}`],
  ];
  for (const [strategy, quoted] of cases) {
    assert.deepEqual(thrown(() => planned(selection({ strategy }))), {
      code: 'InvalidArg',
      message: `unknown transition strategy '${quoted}'`,
    });
  }
});

test('a pending JavaScript exception wins over the binding error', () => {
  const failure = new RangeError('getter failed');
  assert.throws(() => render(source(), { get duckCurve() { throw failure; } }), (error) => error === failure);
  const toJSON = new Error('toJSON failed');
  assert.throws(() => planned(selection({ strategy: { toJSON() { throw toJSON; } } })), (error) => error === toJSON);
  // The host's own TypeError for a lookup on a missing or null options argument.
  assert.throws(() => addon.renderTransition(source(), source()), TypeError);
  assert.throws(() => addon.renderTransition(source(), source(), null), TypeError);
});

test('arguments beyond those read are ignored', () => {
  assert.deepEqual(thrown(() => addon.renderTransition(source({ channels: [] }), source(), {}, 'extra')), {
    code: 'InvalidArg', message: 'outgoing PCM has no channels',
  });
});
