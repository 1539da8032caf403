'use strict';
// Run by load.test.js: Workers with every kind of task in flight are
// terminated at different moments while the main thread has tasks of its
// own running; afterwards the main thread's calls still give the results
// they gave before. Writes { terminated, identical }.
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { Worker } = require('node:worker_threads');

const addon = require('..');
const { analysisInputs, renderInputs, runAnalysis, runRender } = require('./load_inputs');

const workerSource = `
  const { parentPort, workerData } = require('node:worker_threads');
  const addon = require(workerData.addon);
  const load = require(workerData.inputs);
  for (const samples of load.analysisInputs()) load.runAnalysis(addon, samples);
  for (const input of load.renderInputs().slice(0, 4)) load.runRender(addon, input);
  for (let k = 0; k < 8; k += 1) {
    addon.beatSpectrogram(new Float32Array(22050), 22050);
    addon.vocalSpectrogram([new Float32Array(44100), new Float32Array(44100)], 44100);
  }
  parentPort.postMessage('queued');`;

// How long after its tasks are queued each Worker is terminated.
const delaysMs = [0, 0, 5, 20, 50, 100];

async function main() {
  const samples = analysisInputs()[3];
  const render = renderInputs()[1];
  const expected = [await runAnalysis(addon, samples), await runRender(addon, render)];

  const during = [];
  await Promise.all(delaysMs.map(async (delay) => {
    const worker = new Worker(workerSource, {
      eval: true,
      workerData: { addon: path.join(__dirname, '..'), inputs: path.join(__dirname, 'load_inputs.js') },
    });
    await new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    during.push(runAnalysis(addon, samples), runRender(addon, render));
    await new Promise((resolve) => setTimeout(resolve, delay));
    await worker.terminate();
  }));
  const after = [await runAnalysis(addon, samples), await runRender(addon, render)];
  const identical = (await Promise.all(during)).every((result, index) => isDeepStrictEqual(result, expected[index % 2])) &&
    isDeepStrictEqual(after, expected);
  process.stdout.write(JSON.stringify({ terminated: delaysMs.length, identical }));
}

main();
