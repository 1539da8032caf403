'use strict';
// Results held in JavaScript keep resident only about the bytes they hold,
// in a child process of its own.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');

// AddressSanitizer's builds keep sample blocks on the heap, beside its own
// shadow memory: their RSS tells nothing about the mapping.
const sanitized = (process.env.LD_PRELOAD || '').includes('libasan');

// Each block was once resident in whole 2 MiB pages: 200 results of 1.05 MB
// took some 395 MiB for 200 MiB of values.
test('200 held results of 1.05 MB raise RSS by little more than their bytes', {
  skip: sanitized && 'AddressSanitizer builds keep sample blocks on the heap',
}, async () => {
  const { heldMib, riseMib } = await new Promise((resolve, reject) => {
    execFile(process.execPath, ['--expose-gc', path.join(__dirname, 'held_results_memory_child.js'), '1.05'],
      (error, stdout) => (error ? reject(error) : resolve(JSON.parse(stdout))));
  });
  assert.equal(heldMib, 200);
  assert.ok(riseMib <= 215, `RSS rose by ${riseMib} MiB for ${heldMib} MiB of results`);
});
