'use strict';
// Run by faults.test.js: only a Worker loads the module, publishes a cover
// whose read blocks, and ends once the read has started; the host then
// unloads the module's environment. Feeding the cover afterwards lets its
// load go on; the process must live on and exit by itself. This thread never
// loads the module.
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { blockingCover } = require('./covers');

const threads = () => fs.readdirSync('/proc/self/task').length;
const publishing = `
  const { parentPort, workerData } = require('node:worker_threads');
  const { SystemMediaControls } = require(workerData.module);
  const controls = new SystemMediaControls({ displayName: 'Player', dbusName: 'player', desktopEntry: 'player' }, () => {});
  controls.setState({
    track: { id: 'id1', title: 'Title', artist: 'Artist', artists: [], album: 'Album', thumbnail: workerData.cover },
    isPlaying: true, canGoNext: true, canGoPrevious: false, canSeek: true, currentTime: 10,
    durationSeconds: 200, volume: 0.5, repeatMode: 'off', shuffleEnabled: false,
  });
  parentPort.postMessage('published');`;

async function main() {
  const before = threads();
  const cover = blockingCover();
  const worker = new Worker(publishing, { eval: true, workerData: { module: path.join(__dirname, '..'), cover: cover.url } });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  // Ending the Worker first would clear the information before the load
  // looks at it, and no read would start.
  await cover.readStarted();
  await worker.terminate();
  let fed = false;
  for (let attempt = 0; attempt < 1000 && threads() > before; attempt += 1) {
    fed = cover.feed() || fed;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  process.stdout.write(`${JSON.stringify({ fed, threadsLeft: threads() - before })}\n`);
}

main();
