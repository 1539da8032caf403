'use strict';
// The constructor, setState and stop with values of every JavaScript kind in
// every argument, field, array element and receiver: each call returns or
// throws at once, nothing crashes, and no handler stays registered.
// QUORVEL_FUZZ_SEED and QUORVEL_FUZZ_RANDOM_CASES vary the random combinations.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { runChild } = require('../../audio-addon/tests/fuzz_harness');

const seed = process.env.QUORVEL_FUZZ_SEED || '1';
const randomCases = process.env.QUORVEL_FUZZ_RANDOM_CASES || '200';

test(`values of every kind in every place, and ${randomCases} random combinations of seed ${seed}`, { timeout: 60000 }, async () => {
  const report = await runChild(path.join(__dirname, 'fuzz_child.js'),
    { QUORVEL_FUZZ_SEED: seed, QUORVEL_FUZZ_RANDOM_CASES: randomCases }, 50000);
  assert.deepEqual(report.faults, []);
  assert.ok(report.count > 5000, `${report.count} cases ran`);
});
