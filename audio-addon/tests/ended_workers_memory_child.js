'use strict';
// Run by load.test.js with --expose-gc: Workers that end while a 60 s
// stereo vocal spectrogram runs (terminated, or by process.exit() of their
// own), round after round. Their results go with them: once warmed up, the
// process's resident memory stays flat. Writes { rounds, growthMb }.
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { settledRss } = require('./settled_memory');

const computing = `
  const { parentPort, workerData } = require('node:worker_threads');
  const addon = require(workerData.addon);
  const channel = () => new Float32Array(60 * 44100).fill(0.25);
  addon.vocalSpectrogram([channel(), channel()], 44100);
  if (workerData.exitItself) process.exit(0);
  parentPort.postMessage('queued');`;

async function round(index) {
  const worker = new Worker(computing, { eval: true, workerData: { addon: path.join(__dirname, '..'), exitItself: index % 2 === 1 } });
  const ended = new Promise((resolve, reject) => {
    worker.once('exit', resolve);
    worker.once('error', reject);
  });
  worker.once('message', () => worker.terminate());
  await ended;
}

async function main() {
  const rounds = 20;
  for (let k = 0; k < 4; k += 1) await round(k);
  const before = await settledRss();
  for (let k = 0; k < rounds; k += 1) await round(k);
  const growthMb = Math.round((await settledRss() - before) / 2 ** 20);
  process.stdout.write(JSON.stringify({ rounds, growthMb }));
}

main();
