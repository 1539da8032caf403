'use strict';
// Results stay whole wherever JavaScript moves their memory: a buffer taken
// out of a result with ArrayBuffer.prototype.transfer() and posted from a
// Worker to the main thread outlives the Worker.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');

// Node 20 has transfer() only behind a V8 flag; later versions have it by default.
const transferFlags = ArrayBuffer.prototype.transfer ? [] : ['--harmony-rab-gsab-transfer'];

test('results moved out of a Worker that then ends are read intact', async () => {
  const { exit, stderr, intact } = await new Promise((resolve) => {
    execFile(process.execPath, [...transferFlags, '--expose-gc', path.join(__dirname, 'moved_results_child.js')],
      (error, stdout, errors) => {
        resolve({ exit: error ? error.signal || error.code : 0, stderr: errors, intact: stdout ? JSON.parse(stdout) : null });
      });
  });
  assert.deepEqual({ exit, stderr, intact }, { exit: 0, stderr: '', intact: { beat: true, left: true, right: true } });
});
