'use strict';
// The analyzer pool builds a context only when every pooled one is in use:
// one for calls made one after another, one per call running at once up to
// the host's worker threads, shared by analyses, spectrograms and Workers.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');

test('contexts built: one after another, at once, from a Worker', async () => {
  const { code, stdout, stderr } = await new Promise((resolve) => {
    execFile(process.execPath, [path.join(__dirname, 'analyzer_pool_child.js')],
      { env: { ...process.env, UV_THREADPOOL_SIZE: '3' } }, (error, out, err) => {
        resolve({ code: error ? error.code : 0, stdout: out, stderr: err });
      });
  });
  assert.deepEqual({ code, stderr }, { code: 0, stderr: '' });
  assert.deepEqual(JSON.parse(stdout), {
    atLoad: 0, oneAfterAnother: 1, spectrograms: 1, worker: 1, twoAtOnce: 2, fiveAtOnce: 3, afterwards: 3,
  });
});
