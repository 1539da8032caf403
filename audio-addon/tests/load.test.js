'use strict';
// Many tasks in flight at once, from the main thread and from Workers, give
// the results of the same calls made one at a time (the engine is
// deterministic); a Worker terminated with tasks still running harms neither
// the process nor later calls, and leaves none of its results behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { Worker } = require('node:worker_threads');

const addon = require('..');
const { analysisInputs, renderInputs, runAnalysis, runRender } = require('./load_inputs');

const analyses = analysisInputs();
const renders = renderInputs();

// The results of the calls made one at a time, computed once.
let expected;
async function oneAtATime() {
  if (!expected) {
    expected = { analyses: [], renders: [] };
    for (const samples of analyses) expected.analyses.push(await runAnalysis(addon, samples));
    for (const input of renders) expected.renders.push(await runRender(addon, input));
    assert.ok(expected.renders.every((result) => result.rendered), 'every render input renders');
  }
  return expected;
}

// Each distinct analysis input `copies` times and each render input once,
// all queued before the first settles; the results by input index.
async function allAtOnce(copies) {
  const pendingAnalyses = [];
  for (let copy = 0; copy < copies; copy += 1) {
    analyses.forEach((samples, index) => pendingAnalyses.push([index, runAnalysis(addon, samples)]));
  }
  const pendingRenders = renders.map((input) => runRender(addon, input));
  return {
    analyses: await Promise.all(pendingAnalyses.map(async ([index, result]) => [index, await result])),
    renders: await Promise.all(pendingRenders),
  };
}

function assertIdentical(results, reference, where) {
  for (const [index, analysis] of results.analyses) {
    assert.deepEqual(analysis, reference.analyses[index], `${where}: analysis of input ${index}`);
  }
  results.renders.forEach((render, index) => {
    assert.deepEqual(render, reference.renders[index], `${where}: render of input ${index}`);
  });
}

const workerSource = `
  const { parentPort, workerData } = require('node:worker_threads');
  const addon = require(workerData.addon);
  const load = require(workerData.inputs);
  const analyses = load.analysisInputs();
  const renders = load.renderInputs();
  parentPort.once('message', async () => {
    const pending = [
      ...analyses.map((samples, index) => load.runAnalysis(addon, samples).then((result) => [index, result])),
      ...renders.slice(workerData.firstRender, workerData.firstRender + 4).map((input) => load.runRender(addon, input)),
    ];
    parentPort.postMessage('queued');
    const results = await Promise.all(pending);
    parentPort.postMessage(results);
  });`;

function startWorker(firstRender) {
  return new Worker(workerSource, {
    eval: true,
    workerData: { addon: path.join(__dirname, '..'), inputs: path.join(__dirname, 'load_inputs.js'), firstRender },
  });
}

// Promises of the Worker's next `count` messages, listened for at once so
// that none is missed; an error or an early exit rejects them.
function messagesOf(worker, count) {
  const waiting = Array.from({ length: count }, () => {
    const entry = {};
    entry.promise = new Promise((resolve, reject) => Object.assign(entry, { resolve, reject }));
    return entry;
  });
  let received = 0;
  worker.on('message', (message) => {
    if (received < count) waiting[received++].resolve(message);
  });
  const failAll = (error) => waiting.slice(received).forEach(({ reject }) => reject(error));
  worker.once('error', failAll);
  worker.once('exit', (code) => failAll(new Error(`the Worker exited with ${code}`)));
  return waiting.map(({ promise }) => promise);
}

test('64 analyses and 16 renders at once give the results of one at a time', { timeout: 120000 }, async () => {
  const reference = await oneAtATime();
  assertIdentical(await allAtOnce(4), reference, 'main thread');
});

test('four Workers and the main thread at once give the results of one at a time', { timeout: 120000 }, async () => {
  const reference = await oneAtATime();
  const workers = [0, 4, 8, 12].map(startWorker);
  try {
    const messages = workers.map((worker) => messagesOf(worker, 2));
    for (const worker of workers) worker.postMessage('go');
    assert.deepEqual(await Promise.all(messages.map(([queued]) => queued)), workers.map(() => 'queued'));
    assertIdentical(await allAtOnce(1), reference, 'main thread beside the Workers');
    const fromWorkers = await Promise.all(messages.map(([, results]) => results));
    fromWorkers.forEach((results, w) => {
      assertIdentical({
        analyses: results.slice(0, analyses.length),
        renders: results.slice(analyses.length),
      }, { ...reference, renders: reference.renders.slice(4 * w, 4 * w + 4) }, `Worker ${w}`);
    });
  } finally {
    await Promise.all(workers.map((worker) => worker.terminate()));
  }
});

// In a child process, so that a crash fails the test with its output.
function runChild(args) {
  return new Promise((resolve) => {
    execFile(process.execPath, args, (error, out, err) => {
      resolve({ code: error ? error.code : 0, signal: error ? error.signal : null, stdout: out, stderr: err });
    });
  });
}

test('Workers terminated while their tasks run leave the process and later calls unharmed', { timeout: 120000 }, async () => {
  const { code, signal, stdout, stderr } = await runChild([path.join(__dirname, 'terminated_workers_child.js')]);
  assert.deepEqual({ code, signal, stderr }, { code: 0, signal: null, stderr: '' });
  assert.deepEqual(JSON.parse(stdout), { terminated: 6, identical: true });
});

// Each round would leave its 41 MB spectrogram behind if the results of an
// ended Worker stayed; the margin covers the allocator's own keeping.
test('Workers that end while their tasks run leave none of their results behind', { timeout: 240000 }, async () => {
  const { code, signal, stdout, stderr } = await runChild(['--expose-gc', path.join(__dirname, 'ended_workers_memory_child.js')]);
  assert.deepEqual({ code, signal, stderr }, { code: 0, signal: null, stderr: '' });
  const { rounds, growthMb } = JSON.parse(stdout);
  assert.equal(rounds, 20);
  assert.ok(growthMb < 200, `resident memory grew by ${growthMb} MB over ${rounds} rounds`);
});
