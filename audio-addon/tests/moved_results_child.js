'use strict';
// Run by moved_results.test.js with --expose-gc (and the flag that enables
// ArrayBuffer.prototype.transfer where the host needs one): a Worker makes a
// beat spectrogram and a stereo render, moves their memory out with
// transfer(), posts it to the main thread with a plain copy beside it, and
// exits. The main thread reads the moved memory once the Worker is gone.
// Writes, per result, whether it still holds what the Worker saw.
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { collectGarbage } = require('./settled_memory');

const making = `
  const { parentPort, workerData } = require('node:worker_threads');
  const addon = require(workerData.addon);
  const { clickTrack } = require(workerData.clickTracks);
  (async () => {
    // Results above a megabyte: the engine maps such blocks of its own.
    const beat = await addon.beatSpectrogram(clickTrack({ seconds: 42, rate: 22050 }).channels[0], 22050);
    const render = await addon.renderTransition(clickTrack({ seconds: 30, rate: 44100, channels: 2 }),
      clickTrack({ seconds: 30, rate: 44100, channels: 2, hz: 2500 }), {});
    const arrays = { beat: beat.values, left: render.channels[0], right: render.channels[1] };
    const moved = {};
    const copies = {};
    for (const [name, array] of Object.entries(arrays)) {
      copies[name] = array.slice();
      moved[name] = array.buffer.transfer();
    }
    parentPort.postMessage({ moved, copies }, Object.values(moved));
  })();`;

async function main() {
  const worker = new Worker(making, {
    eval: true,
    workerData: { addon: path.join(__dirname, '..'), clickTracks: path.join(__dirname, 'click_tracks.js') },
  });
  const message = new Promise((resolve) => worker.once('message', resolve));
  await new Promise((resolve) => worker.once('exit', resolve));
  const { moved, copies } = await message;
  await collectGarbage();
  const intact = {};
  for (const [name, copy] of Object.entries(copies)) {
    intact[name] = copy.length > 0 && Buffer.from(moved[name]).equals(Buffer.from(copy.buffer));
  }
  process.stdout.write(JSON.stringify(intact));
}

main();
