'use strict';
// Run by analyzer_pool.test.js in a fresh process whose host has three
// worker threads (UV_THREADPOOL_SIZE=3): runs pooled tasks one after
// another, from a Worker and at once, and writes how many analyzer contexts
// the pool had built after each step.
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const { clickTrack } = require('./signals');

const modulePath = path.join(process.env.QUORVEL_ADDON_DIR || path.join(__dirname, '..', '..', 'build', 'addons'),
  'quorvel_audio_test.node');
const addon = require(modulePath);

// The JavaScript thread copies each task's input before queuing it; long
// analyses queued first are still running when the short tasks after them
// start, so that all of them hold a context at once.
const track = clickTrack({ bpm: 120, seconds: 5 });
const long = clickTrack({ bpm: 120, seconds: 180 });
const mono = clickTrack({ bpm: 120, seconds: 5, sampleRate: 22050 });
const stereo = [clickTrack({ bpm: 120, seconds: 5 }), clickTrack({ bpm: 90, seconds: 5 })];

function analyzeInWorker() {
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const addon = require(workerData.modulePath);
    addon.analyze(workerData.track, 44100, 5).then((analysis) => parentPort.postMessage(analysis.bpm));`,
  { eval: true, workerData: { modulePath, track } });
  return new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

async function main() {
  const counts = { atLoad: addon.analyzerContextCount() };
  await addon.analyze(track, 44100, 5);
  await addon.analyze(track, 44100, 5);
  counts.oneAfterAnother = addon.analyzerContextCount();
  await addon.beatSpectrogram(mono, 22050);
  await addon.vocalSpectrogram(stereo, 44100);
  counts.spectrograms = addon.analyzerContextCount();
  await analyzeInWorker();
  counts.worker = addon.analyzerContextCount();
  await Promise.all([addon.analyze(long, 44100, 180), addon.vocalSpectrogram(stereo, 44100)]);
  counts.twoAtOnce = addon.analyzerContextCount();
  await Promise.all([
    addon.analyze(long, 44100, 180), addon.analyze(long, 44100, 180), addon.vocalSpectrogram(stereo, 44100),
    addon.beatSpectrogram(mono, 22050), addon.analyze(track, 44100, 5),
  ]);
  counts.fiveAtOnce = addon.analyzerContextCount();
  await addon.analyze(track, 44100, 5);
  counts.afterwards = addon.analyzerContextCount();
  process.stdout.write(JSON.stringify(counts));
}

main();
