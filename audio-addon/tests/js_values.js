'use strict';
// Values of every JavaScript kind for fuzzing the addons' argument readers,
// and a seeded generator to pick among them. Each entry makes a fresh value,
// so that one call cannot change what the next receives (a detached buffer,
// a revoked proxy).

// What the throwing getters and proxy traps throw: no Error, so that a call
// that throws it can only have passed it on.
const thrownByInput = Object.freeze({ thrownBy: 'the input' });

function detachedFloat32Array() {
  const array = new Float32Array(16);
  structuredClone(array.buffer, { transfer: [array.buffer] });
  return array;
}

// A view left outside its buffer after the buffer shrank.
function outOfBoundsFloat32Array() {
  const buffer = new ArrayBuffer(64, { maxByteLength: 128 });
  const array = new Float32Array(buffer, 32, 8);
  buffer.resize(16);
  return array;
}

function lengthTrackingFloat32Array() {
  const buffer = new ArrayBuffer(4096, { maxByteLength: 8192 });
  return new Float32Array(buffer);
}

function sparseArray(length) {
  const array = [];
  array.length = length;
  return array;
}

function arrayWithThrowingElement() {
  const array = [1, 2, 3];
  Object.defineProperty(array, 1, { get() { throw thrownByInput; } });
  return array;
}

const throwingProxy = () => new Proxy({}, {
  get() { throw thrownByInput; },
  has() { throw thrownByInput; },
  getOwnPropertyDescriptor() { throw thrownByInput; },
  ownKeys() { throw thrownByInput; },
  getPrototypeOf() { throw thrownByInput; },
});

function revokedProxy() {
  const { proxy, revoke } = Proxy.revocable({}, {});
  revoke();
  return proxy;
}

const typedArrayKinds = [
  Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,
  Float32Array, Float64Array, BigInt64Array, BigUint64Array,
];

// [label, make] pairs.
const values = [
  ['undefined', () => undefined],
  ['null', () => null],
  ['true', () => true],
  ['false', () => false],
  ...[0, -0, 1, -1, 0.5, 3, 8, 16, 120, 1000, 22050, 44100, 2 ** 31, 2 ** 32 - 1, 2 ** 32, 2 ** 53,
    -(2 ** 53), 1e300, Number.MAX_VALUE, -Number.MAX_VALUE, 5e-324, -5e-324, 2.2250738585072e-308,
    1e-310, NaN, Infinity, -Infinity]
    .map((number) => [`number ${Object.is(number, -0) ? '-0' : number}`, () => number]),
  ['string empty', () => ''],
  ['string digits', () => '44100'],
  ['string strategy', () => 'bass_swap'],
  ['string one', () => 'one'],
  ['string with NUL', () => 'a\u0000b'],
  ['string lone surrogate', () => '\ud800x'],
  ['string long', () => 'x'.repeat(100000)],
  ['string file URL of a device', () => 'file:///dev/zero'],
  ['string file URL with escapes', () => 'file:///%00%2e%2E/x.png?a#b'],
  ['symbol', () => Symbol('fuzz')],
  ['bigint 0', () => 0n],
  ['bigint 2^64', () => 2n ** 64n],
  ['bigint -1', () => -1n],
  ['object empty', () => ({})],
  ['object frozen', () => Object.freeze({ a: 1 })],
  ['object null prototype', () => Object.create(null)],
  ['object valueOf', () => ({ valueOf: () => 44100, toString: () => 'bass_swap' })],
  ['object toString throws', () => ({ toString() { throw thrownByInput; }, valueOf() { throw thrownByInput; } })],
  ['object toJSON throws', () => ({ toJSON() { throw thrownByInput; } })],
  ['object cyclic', () => { const object = {}; object.self = object; return object; }],
  ['date', () => new Date(0)],
  ['regexp', () => /x/],
  ['function', () => function named() {}],
  ['arrow function', () => () => {}],
  ['class', () => class Anything {}],
  ['promise', () => Promise.resolve(1)],
  ['map', () => new Map([[0, 1]])],
  ['error', () => new Error('not an argument')],
  ['array empty', () => []],
  ['array of numbers', () => [0.5, 1, 1.5, 2]],
  ['array of strings', () => ['a', 'b']],
  ['array frozen', () => Object.freeze([1, 2, 3])],
  ['array with holes', () => [1, , 3]],
  ['array sparse 2^32-1', () => sparseArray(2 ** 32 - 1)],
  ['array NaN and infinities', () => [NaN, Infinity, -Infinity, -0]],
  ['array with a throwing element', arrayWithThrowingElement],
  ['array of Float32Arrays', () => [new Float32Array(8000), new Float32Array(8000)]],
  ['array of mixed typed arrays', () => [new Float32Array(8), new Float64Array(8)]],
  ['array of a detached Float32Array', () => [detachedFloat32Array()]],
  ['array of nulls', () => [null, null]],
  ...typedArrayKinds.map((Kind) => [`${Kind.name}`, () => new Kind(64)]),
  ['Float32Array empty', () => new Float32Array(0)],
  ['Float32Array of NaN', () => new Float32Array(8000).fill(NaN)],
  ['Float32Array of infinities', () => new Float32Array(8000).fill(Infinity)],
  ['Float32Array of subnormals', () => new Float32Array(8000).fill(1e-40)],
  ['Float32Array of maxima', () => new Float32Array(8000).fill(3.4e38)],
  ['Float32Array detached', detachedFloat32Array],
  ['Float32Array out of bounds', outOfBoundsFloat32Array],
  ['Float32Array length-tracking', lengthTrackingFloat32Array],
  ['Float32Array at an offset', () => new Float32Array(new ArrayBuffer(4100), 4, 1024)],
  ['Float32Array shared', () => new Float32Array(new SharedArrayBuffer(4096))],
  ['DataView', () => new DataView(new ArrayBuffer(64))],
  ['ArrayBuffer', () => new ArrayBuffer(64)],
  ['Buffer', () => Buffer.alloc(64)],
  ['proxy of an object', () => new Proxy({}, {})],
  ['proxy of an array', () => new Proxy([1, 2, 3], {})],
  ['proxy of a Float32Array', () => new Proxy(new Float32Array(64), {})],
  ['proxy whose traps throw', throwingProxy],
  ['revoked proxy', revokedProxy],
];

// Small, fast and good enough to spread the cases; the seed makes a run repeatable.
function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

module.exports = { values, thrownByInput, seededRandom };
