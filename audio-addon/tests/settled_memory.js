'use strict';
// For child processes run with --expose-gc: garbage collected a few times,
// with the event loop turning in between so that finalisers run, and the
// resident memory once that is done.

async function collectGarbage() {
  for (let k = 0; k < 3; k += 1) {
    global.gc();
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function settledRss() {
  await collectGarbage();
  return process.memoryUsage().rss;
}

module.exports = { collectGarbage, settledRss };
