'use strict';
// Describing a huge value in a conversion text looks at no more of it than
// the capped text shows: typed arrays, buffers, objects with many keys and
// proxies give the text they always gave, without a walk of every element.
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const { source, selection, thrown } = require('./render_inputs');

const described = (strategy) => thrown(() => addon.renderPlannedTransition(source(), source(), selection({ strategy }), {}));
const conversionText = (description) => `Cannot convert \`${description}\` to a text on JsSelectedTransition.strategy`;
const keyed = (count, valueAt) => Object.fromEntries(Array.from({ length: count }, (_, i) => [`key${i}`, valueAt(i)]));

// The first 1000 bytes of an ASCII description, then an ellipsis.
const capped = (description) => (description.length <= 1000 ? description : `${description.slice(0, 1000)}\u2026`);

test('typed arrays, buffers and views: the capped JSON text', () => {
  const samples = new Float32Array(1e7);
  for (let i = 0; i < 2000; i += 1) samples[i] = i / 4;
  const keys = keyed(2e5, (i) => i);
  const cases = [
    [samples, capped(`Object ${JSON.stringify(samples.subarray(0, 2000))}`)],
    [new Int16Array([1, -2, 3]), 'Object {"0":1,"1":-2,"2":3}'],
    [new ArrayBuffer(1e8), 'Object {}'],
    [new DataView(new ArrayBuffer(1e8)), 'Object {}'],
    [keys, capped(`Object ${JSON.stringify(keyed(2000, (i) => i))}`)],
    [new Proxy(keys, {}), capped(`Object ${JSON.stringify(keyed(2000, (i) => i))}`)],
    [new Proxy(Array.from({ length: 1e5 }, (_, i) => i), {}), capped(`Object ${JSON.stringify(Array.from({ length: 2000 }, (_, i) => i))}`)],
    [new String('s'.repeat(1e6)), capped(`Object "${'s'.repeat(2000)}"`)],
  ];
  for (const [strategy, description] of cases) {
    const { code, message } = described(strategy);
    assert.equal(code, 'StringExpected');
    assert.equal(message, conversionText(description));
    assert.ok(message.length < 1100);
  }
});

test('a value JSON.stringify refuses ends the text where it stands, with the field named', () => {
  const cyclic = { a: 1 };
  cyclic.self = cyclic;
  const cyclicArray = [1];
  cyclicArray.push(cyclicArray);
  const deepCycle = { list: [1, { up: null }] };
  deepCycle.list[1].up = deepCycle;
  // Cut short for its many keys, the copy holds the object, whose cut is the copy.
  const manyKeysFirst = { self: null, ...keyed(1500, (i) => i) };
  manyKeysFirst.self = manyKeysFirst;
  const shared = { x: 1 };
  const cases = [
    [cyclic, 'Object {"a":1\u2026'],
    [cyclicArray, 'Object [1\u2026'],
    [deepCycle, 'Object {"list":[1,{\u2026'],
    [manyKeysFirst, 'Object {\u2026'],
    [globalThis, `Object {${Object.keys(globalThis)[0] === 'global' ? '' : '?'}\u2026`],
    [{ a: 1, b: 2n }, 'Object {"a":1\u2026'],
    [Object(2n), 'Object \u2026'],
    [[4, Object(2n)], 'Object [4\u2026'],
    [{ toJSON: () => 3n }, 'Object \u2026'],
    [new BigInt64Array(1e6), 'Object {\u2026'],
    // The same object twice is no cycle.
    [[shared, { in: shared }], 'Object [{"x":1},{"in":{"x":1}}]'],
  ];
  for (const [strategy, description] of cases) {
    assert.deepEqual(described(strategy), { code: 'StringExpected', message: conversionText(description) });
  }
});

test('an object with many keys is read no further than its text shows', () => {
  let reads = 0;
  const counting = {};
  for (let i = 0; i < 1e5; i += 1) {
    Object.defineProperty(counting, `key${i}`, { enumerable: true, get: () => { reads += 1; return i; } });
  }
  assert.equal(described(counting).message, conversionText(capped(`Object ${JSON.stringify(keyed(2000, (i) => i))}`)));
  assert.ok(reads < 1100, `${reads} keys read`);

  reads = 0;
  const keys = Object.keys(counting);
  const proxy = new Proxy({}, {
    ownKeys: () => keys,
    getOwnPropertyDescriptor: () => ({ value: 0, enumerable: true, configurable: true }),
    get: (target, key) => { reads += 1; return key; },
  });
  assert.equal(described(proxy).message, conversionText(capped(`Object ${JSON.stringify(keyed(2000, (i) => `key${i}`))}`)));
  assert.ok(reads < 1100, `${reads} keys read through the proxy`);
});

test('values left out of the text still spend the budget, and the text ends where they ran out', () => {
  // Each reference to an object of 10^4 functions would walk it again if
  // only the values that show were counted. The text cannot close that
  // object as if it were empty: it ends in an ellipsis.
  const functions = keyed(1e4, () => () => {});
  assert.equal(described(keyed(100, () => functions)).message, conversionText('Object {"key0":{\u2026'));
});

test('keys whose values are left out are skipped as JSON does, and later keys still show', () => {
  const withLast = (count) => ({ ...keyed(count, () => undefined), last: 2 });
  const cases = [
    [withLast(1200), 'Object {"last":2}'],
    [{ ...keyed(1200, () => Symbol('s')), last: 2 }, 'Object {"last":2}'],
    [[withLast(1200), withLast(1200)], 'Object [{"last":2},{"last":2}]'],
    // Beyond what is worth visiting, the text stops at an ellipsis rather than close the object.
    [withLast(1e5), 'Object {\u2026'],
    [{ first: 1, ...keyed(1e5, () => undefined), last: 2 }, 'Object {"first":1\u2026'],
  ];
  for (const [strategy, description] of cases) {
    assert.equal(described(strategy).message, conversionText(description));
  }
});

// Each case's whole text is beyond the host's longest string (2^29 - 24
// characters), which made the description throw a RangeError when it was
// written whole before the cut: every control character is written as six.
test('long strings, String objects and keys are cut before they are written', () => {
  const controls = '\u0001'.repeat(2 ** 20);
  const escaped = JSON.stringify(controls).slice(0, 2000);
  let nested = 1;
  for (let depth = 0; depth < 100; depth += 1) nested = { [controls]: nested };
  const cases = [
    [nested, `Object {${escaped}`],
    [Array(100).fill(new String(controls)), `Object [${escaped}`],
    [Array(100).fill(controls), `Object [${escaped}`],
    [keyed(100, () => new String(controls)), `Object {"key0":${escaped}`],
  ];
  for (const [strategy, description] of cases) {
    const { code, message } = described(strategy);
    assert.equal(code, 'StringExpected');
    assert.equal(message, conversionText(capped(description)));
  }
});
