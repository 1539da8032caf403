'use strict';
// Run by held_results_memory.test.js with --expose-gc: holds 200 beat
// spectrograms whose values take the given megabytes each (first argument)
// and writes how far they raised the resident memory against the bytes they
// hold, both in MiB: { heldMib, riseMib }.
const addon = require('..');
const { settledRss } = require('./settled_memory');

const RESULTS = 200;
const MIB = 2 ** 20;

async function main() {
  // 128 four-byte values a frame, one frame every 441 samples.
  const frames = Math.ceil((Number(process.argv[2]) * 1e6) / 512);
  const samples = new Float32Array((frames - 1) * 441).map((_, i) => Math.sin(i / 7));
  await addon.beatSpectrogram(samples, 22050);
  const before = await settledRss();
  const held = [];
  for (let k = 0; k < RESULTS; k += 1) held.push(await addon.beatSpectrogram(samples, 22050));
  const riseMib = (await settledRss() - before) / MIB;
  const heldMib = held.reduce((sum, { values }) => sum + values.byteLength, 0) / MIB;
  process.stdout.write(JSON.stringify({ heldMib: Math.round(heldMib), riseMib: Math.round(riseMib) }));
}

main();
