'use strict';
// Renders leave no memory behind: their sample buffers go back to the
// system when each task ends, whichever worker thread ran it. Each render
// copies 128 MB of sources; the allocator's arenas once kept hundreds of MB
// of them, so the margin is wide.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');

// AddressSanitizer holds freed memory in its quarantine, so RSS tells
// nothing about the allocator under it.
const sanitized = (process.env.LD_PRELOAD || '').includes('libasan');

test('RSS after six renders of 90 s slices stays within 100 MB of before', {
  timeout: 60000, skip: sanitized && 'AddressSanitizer keeps freed memory in quarantine',
}, async () => {
  const stdout = await new Promise((resolve, reject) => {
    execFile(process.execPath, ['--expose-gc', path.join(__dirname, 'render_memory_child.js')], (error, out) => {
      if (error) reject(error);
      else resolve(out);
    });
  });
  const { before, after } = JSON.parse(stdout);
  assert.ok(after - before < 100, `RSS grew from ${before.toFixed(0)} MB to ${after.toFixed(0)} MB`);
});
