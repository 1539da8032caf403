'use strict';
// Run by render_memory.test.js with --expose-gc: RSS in MB before a series of
// renders of two 90 s stereo slices, and after them once their results are
// collected and the process has been idle. Writes { before, after }.
const addon = require('..');
const { clickTrack } = require('./click_tracks');

const RENDERS = 6;
const MB = 1024 * 1024;

async function settledRssMb() {
  global.gc();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  global.gc();
  return process.memoryUsage().rss / MB;
}

(async () => {
  const outgoing = clickTrack({ seconds: 90, rate: 44100, channels: 2 });
  const incoming = clickTrack({ seconds: 90, rate: 44100, channels: 2, hz: 2500 });
  const before = await settledRssMb();
  for (let run = 0; run < RENDERS; run += 1) {
    const result = await addon.renderTransition(outgoing, incoming, {});
    if (!result.rendered) throw new Error(result.rejected);
  }
  process.stdout.write(JSON.stringify({ before, after: await settledRssMb() }));
})();
