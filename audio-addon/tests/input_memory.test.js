'use strict';
// What reading and checking arguments costs: nothing is copied that a call
// then refuses or ignores, and long arrays are read in constant handle
// memory. Flat memory comparisons with wide margins, in child processes of
// their own.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');

function runScenario(scenario) {
  return new Promise((resolve) => {
    execFile(process.execPath, ['--expose-gc', path.join(__dirname, 'input_memory_child.js'), scenario],
      (error, stdout, stderr) => {
        resolve({ exit: error ? error.signal || error.code : 0, stderr, results: stdout ? JSON.parse(stdout) : null });
      });
  });
}

const invalid = (message) => ({ code: 'InvalidArg', message });
const emptyBeats = { values: 0, frames: 0, mels: 128, framesPerSecond: 50 };
const emptyVocals = { values: 0, frames: 0, channels: 2, bins: 2049, framesPerSecond: 44100 / 1024 };

// A copy of the input would raise the peak by 400 MB or more.
test('sources beyond the limits and spectrogram input of another shape are not copied', async () => {
  const { exit, stderr, results } = await runScenario('refusedSources');
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  assert.deepEqual(results.map(({ outcome }) => outcome), [
    invalid('outgoing PCM is 520.8s, beyond the 90s an overlap slice should ever be'),
    invalid('incoming PCM is 2083.3s, beyond the 90s an overlap slice should ever be'),
    emptyBeats,
    emptyVocals,
    emptyVocals,
  ]);
  for (const [index, { peakRiseMb }] of results.entries()) {
    assert.ok(peakRiseMb < 100, `call ${index} raised the peak by ${peakRiseMb} MB`);
  }
});

test('a channel count beyond what a render takes is refused before a copy', async () => {
  const { exit, stderr, results } = await runScenario('manyChannels');
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  assert.deepEqual(results.outcome, invalid('outgoing PCM has 200 channels, beyond the 64 a render can take'));
  assert.ok(results.peakRiseMb < 100, `the peak rose by ${results.peakRiseMb} MB`);
});

test('a function name is described from its first characters alone', async () => {
  const { exit, stderr, results } = await runScenario('longFunctionName');
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  assert.equal(results.outcome.message, `Cannot convert \`function ${'f'.repeat(991)}\u2026\` to a text on JsSelectedTransition.strategy`);
  assert.ok(results.peakRiseMb < 64, `the peak rose by ${results.peakRiseMb} MB`);
});

// Holding every element's handle until the call returns would keep 10^7
// number objects and their handles, some 240 MB, resident beside the list.
test('a long number array is read in constant handle memory', async () => {
  const { exit, stderr, results } = await runScenario('longNumberArray');
  assert.deepEqual({ exit, stderr }, { exit: 0, stderr: '' });
  assert.equal(results.threw, true);
  assert.ok(results.residentRiseMb < 180, `resident memory rose by ${results.residentRiseMb} MB`);
});
