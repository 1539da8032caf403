'use strict';
// RSS before, during and after rounds of 64 analyses and 16 renders in
// flight at once (the inputs of the load tests), from the main thread and
// from four Workers. Allocators keep some freed memory, so these figures are
// watched here rather than asserted in a test.
//   node bench/load.js            (QUORVEL_ADDON_DIR selects the build)
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { rssMb, runCases } = require('./support');
const { analysisInputs, renderInputs, runAnalysis, runRender } = require('../audio-addon/tests/load_inputs');

const ROUNDS = 10;
const SAMPLE_MS = 5;

// The peak RSS seen while `work` runs, sampled every few milliseconds.
async function peakDuring(work) {
  let peak = rssMb();
  const timer = setInterval(() => { peak = Math.max(peak, rssMb()); }, SAMPLE_MS);
  await work();
  clearInterval(timer);
  return Math.max(peak, rssMb());
}

async function settledRssMb() {
  global.gc();
  await new Promise((resolve) => setTimeout(resolve, 200));
  global.gc();
  return rssMb();
}

async function measure(label, round) {
  const before = await settledRssMb();
  const rows = [];
  for (let k = 1; k <= ROUNDS; k += 1) {
    const during = await peakDuring(round);
    rows.push([k, during, await settledRssMb()]);
  }
  console.log(`${label}: RSS before ${before.toFixed(0)} MB`);
  for (const [k, during, after] of rows) {
    if (k === 1 || k === 2 || k % 5 === 0) {
      console.log(`  round ${String(k).padStart(2)}: peak during ${during.toFixed(0)} MB, after ${after.toFixed(0)} MB`);
    }
  }
}

const workerSource = `
  const { parentPort, workerData } = require('node:worker_threads');
  const addon = require(workerData.addon);
  const load = require(workerData.inputs);
  const analyses = load.analysisInputs();
  const renders = load.renderInputs().slice(0, 4);
  parentPort.on('message', async () => {
    await Promise.all([
      ...analyses.map((samples) => load.runAnalysis(addon, samples)),
      ...renders.map((input) => load.runRender(addon, input)),
    ]);
    global.gc();
    parentPort.postMessage('done');
  });`;

const cases = {
  async mainThread(addon) {
    const analyses = analysisInputs();
    const renders = renderInputs();
    await measure('64 analyses and 16 renders at once, main thread', () => Promise.all([
      ...[0, 1, 2, 3].flatMap(() => analyses.map((samples) => runAnalysis(addon, samples))),
      ...renders.map((input) => runRender(addon, input)),
    ]));
  },

  async workers() {
    const workers = Array.from({ length: 4 }, () => new Worker(workerSource, {
      eval: true,
      workerData: {
        addon: path.join(__dirname, '..', 'audio-addon'),
        inputs: path.join(__dirname, '..', 'audio-addon', 'tests', 'load_inputs.js'),
      },
    }));
    const round = () => Promise.all(workers.map((worker) => new Promise((resolve) => {
      worker.once('message', resolve);
      worker.postMessage('go');
    })));
    await measure('16 analyses and 4 renders at once in each of 4 Workers', round);
    await Promise.all(workers.map((worker) => worker.terminate()));
  },
};

runCases(__filename, cases);
