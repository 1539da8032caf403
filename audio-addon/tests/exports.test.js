'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const addon = require('..');
const { dynamicSection } = require('./shared_object');

const functionKeys = ['analyze', 'beatSpectrogram', 'renderTransition', 'vocalSpectrogram', 'renderPlannedTransition'];

// Runs `body` (the text of a function taking the addon) in a Worker and gives its result.
function inWorker(body) {
  const source = `
    const { parentPort } = require('node:worker_threads');
    const addon = require(${JSON.stringify(path.join(__dirname, '..'))});
    parentPort.postMessage((${body})(addon));`;
  return new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

test('own keys: the five functions, then analysisVersion', () => {
  assert.deepEqual(Reflect.ownKeys(addon), [...functionKeys, 'analysisVersion']);
});

test('analysisVersion is the number 13', () => {
  assert.equal(addon.analysisVersion, 13);
});

test('every export is an ordinary writable, enumerable, configurable property', () => {
  for (const key of Reflect.ownKeys(addon)) {
    const { writable, enumerable, configurable } = Object.getOwnPropertyDescriptor(addon, key);
    assert.deepEqual({ key, writable, enumerable, configurable }, { key, writable: true, enumerable: true, configurable: true });
  }
});

test('each function is named after its key', () => {
  for (const key of functionKeys) {
    assert.equal(typeof addon[key], 'function', key);
    assert.equal(addon[key].name, key);
  }
});

test('a worker thread loads its own set of exports', async () => {
  const seen = await inWorker(`(addon) => ({
    keys: Reflect.ownKeys(addon),
    names: ${JSON.stringify(functionKeys)}.map((key) => addon[key].name),
    version: addon.analysisVersion,
  })`);
  assert.deepEqual(seen, { keys: [...functionKeys, 'analysisVersion'], names: functionKeys, version: 13 });
});

test('replacing an export on one thread leaves the other thread untouched', async () => {
  const original = addon.analyze;
  addon.analyze = 'replaced';
  try {
    assert.equal(await inWorker('(addon) => typeof addon.analyze'), 'function');
  } finally {
    addon.analyze = original;
  }
});

test('the library exports its module entry alone and stays loaded once loaded', () => {
  assert.deepEqual(dynamicSection('quorvel_audio.node'), { symbols: ['napi_register_module_v1'], staysLoaded: true });
});
