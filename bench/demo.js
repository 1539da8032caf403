'use strict';
// Wall and CPU time of each step of the main job (read both files, analyse both, render
// the transition, assemble and write the mix) on generated 3-minute tracks, median of 3
// runs, and of the whole job in a process of its own: 16-bit stereo at 44100 Hz, then a
// 24-bit 48000 Hz file into a 32-bit float one.
//   node bench/demo.js            (QUORVEL_ADDON_DIR selects the build)
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const { readTracks, analyzeTrack, renderMix, mixSections } = require('../demo/main');
const { writeWav } = require('../demo/wav');
const { checkOutput } = require('../demo/output');
const { synthesizeTrack } = require('../demo/synth');
const { wavBytes } = require('../demo/tests/wav_fixture');

const SECONDS = 180;
const RUNS = 3;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-demo-'));

function trackFile(name, { bits, float = false, sampleRate, ...music }) {
  const { channels } = synthesizeTrack({ seconds: SECONDS, sampleRate, ...music });
  const full = 2 ** (bits - 1) - 1;
  const values = float ? channels : channels.map((c) => Array.from(c, (x) => Math.round(x * full)));
  const file = path.join(dir, name);
  fs.writeFileSync(file, wavBytes({ channels: values, sampleRate, bits, float }));
  return file;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function timed(step) {
  const cpu = process.cpuUsage();
  const start = performance.now();
  const value = await step();
  const used = process.cpuUsage(cpu);
  return { value, wall: (performance.now() - start) / 1000, cpu: (used.user + used.system) / 1e6 };
}

async function bench(label, files) {
  const steps = { read: [], analysis: [], render: [], write: [] };
  const mixFile = path.join(dir, 'mix.wav');
  const output = checkOutput(mixFile, files);
  for (let run = 0; run < RUNS; run++) {
    const read = await timed(() => readTracks(files));
    const analysis = await timed(() => Promise.all(read.value.map(analyzeTrack)));
    const render = await timed(() => renderMix(read.value, analysis.value));
    if (!render.value.rendered) throw new Error(`no transition rendered: ${render.value.rejected}`);
    const write = await timed(() => writeWav(output, mixSections(read.value, render.value), render.value.sampleRate));
    Object.entries({ read, analysis, render, write }).forEach(([name, time]) => steps[name].push(time));
  }
  const job = [];
  for (let run = 0; run < RUNS; run++) {
    const start = performance.now();
    execFileSync(process.execPath, [path.join(__dirname, '..', 'demo', 'main.js'), ...files, mixFile]);
    job.push((performance.now() - start) / 1000);
  }
  console.log(label);
  for (const [name, times] of Object.entries(steps)) {
    const wall = median(times.map((t) => t.wall));
    const cpu = median(times.map((t) => t.cpu));
    console.log(`  ${name.padEnd(9)} ${wall.toFixed(2).padStart(6)} s wall  ${cpu.toFixed(2).padStart(6)} s CPU`);
  }
  console.log(`  whole job ${median(job).toFixed(2).padStart(6)} s wall (node demo/main.js, built)`);
}

async function main() {
  console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores; ${SECONDS} s tracks`);
  await bench('16-bit stereo 44100 Hz into 16-bit stereo 44100 Hz', [
    trackFile('a16.wav', { bits: 16, sampleRate: 44100, bpm: 124, chords: 'A_MINOR', seed: 1 }),
    trackFile('b16.wav', { bits: 16, sampleRate: 44100, bpm: 128, chords: 'C_MAJOR', seed: 2 }),
  ]);
  await bench('24-bit stereo 48000 Hz into 32-bit float stereo 44100 Hz', [
    trackFile('a24.wav', { bits: 24, sampleRate: 48000, bpm: 124, chords: 'A_MINOR', seed: 1 }),
    trackFile('bf.wav', { bits: 32, float: true, sampleRate: 44100, bpm: 128, chords: 'C_MAJOR', seed: 2 }),
  ]);
}

main()
  .catch((error) => {
    console.error(error);
    process.exitCode = 1;
  })
  .finally(() => fs.rmSync(dir, { recursive: true, force: true }));
