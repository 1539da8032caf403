'use strict';
// Wall time, real-time factor and peak RSS of analyze, beatSpectrogram and
// vocalSpectrogram on 240 s tracks; RSS over 200 analyses in a row; analyze
// of a 2 h track whose last 44 % is sparse quiet hits against a steady one.
//   node bench/analyze.js            (QUORVEL_ADDON_DIR selects the build)
const { performance } = require('node:perf_hooks');
const { MB, rssMb, peakRssMb, runCases } = require('./support');

const SECONDS = 240;
const RUNS = 10;
const LOOP_ANALYSES = 200;
const LOOP_SECONDS = 30;
const LONG_SECONDS = 7200;
const LONG_RATE = 8000;
const LONG_RUNS = 3;

// A 128 BPM kick with an accent every fourth beat over a chord pad and a little noise.
function syntheticTrack(seconds, sampleRate, detune = 1) {
  const samples = new Float32Array(Math.floor(seconds * sampleRate));
  const beat = 60 / 128;
  let noise = 1;
  for (let i = 0; i < samples.length; i += 1) {
    const t = i / sampleRate;
    const sinceBeat = t % beat;
    const accent = Math.floor(t / beat) % 4 === 0;
    const kick = (accent ? 0.9 : 0.6) * Math.exp(-sinceBeat * 30) * Math.sin(2 * Math.PI * 60 * sinceBeat);
    let pad = 0;
    for (const f of [220, 277.18, 329.63]) pad += 0.08 * Math.sin(2 * Math.PI * f * detune * t);
    noise = (Math.imul(noise, 1664525) + 1013904223) >>> 0;
    samples[i] = kick + pad + 0.02 * ((noise >>> 8) / 8388608 - 1);
  }
  return samples;
}

// From 56 % of the track on, only a quiet 0.1 s tone every half second.
function sparseTailTrack(seconds, sampleRate) {
  const samples = syntheticTrack(seconds, sampleRate);
  for (let i = Math.floor(0.56 * samples.length); i < samples.length; i += 1) {
    const t = i / sampleRate;
    samples[i] = t % 0.5 < 0.1 ? 0.1 * Math.sin(2 * Math.PI * 440 * t) : 0;
  }
  return samples;
}

async function timeRuns(call, runs = RUNS) {
  const seconds = [];
  for (let run = 0; run < runs; run += 1) {
    const start = performance.now();
    await call();
    seconds.push((performance.now() - start) / 1000);
    global.gc();
  }
  const sorted = [...seconds].sort((a, b) => a - b);
  return { first: seconds[0], median: sorted[Math.floor(runs / 2)], best: sorted[0] };
}

function report(name, times, seconds = SECONDS) {
  const rtf = (s) => (seconds / s).toFixed(0);
  console.log(`${name.padEnd(18)} first ${times.first.toFixed(3)} s  median ${times.median.toFixed(3)} s ` +
    `(${rtf(times.median)}x real time)  best ${times.best.toFixed(3)} s`);
}

const cases = {
  async analyze(addon) {
    const samples = syntheticTrack(SECONDS, 44100);
    report('analyze', await timeRuns(() => addon.analyze(samples, 44100, SECONDS)));
    console.log(`${''.padEnd(18)} peak RSS ${peakRssMb().toFixed(0)} MB`);
  },

  async beatSpectrogram(addon) {
    const samples = syntheticTrack(SECONDS, 22050);
    report('beatSpectrogram', await timeRuns(() => addon.beatSpectrogram(samples, 22050)));
    console.log(`${''.padEnd(18)} peak RSS ${peakRssMb().toFixed(0)} MB`);
  },

  async vocalSpectrogram(addon) {
    const channels = [syntheticTrack(SECONDS, 44100), syntheticTrack(SECONDS, 44100, 1.01)];
    global.gc();
    const before = rssMb();
    const start = performance.now();
    let result = await addon.vocalSpectrogram(channels, 44100);
    const first = (performance.now() - start) / 1000;
    const growth = peakRssMb() - before;
    const resultMb = result.values.byteLength / MB;
    const paddedMb = (2 * (channels[0].length + 2 * 2048) * 4) / MB;
    result = null;
    global.gc();
    const times = await timeRuns(() => addon.vocalSpectrogram(channels, 44100));
    report('vocalSpectrogram', { ...times, first });
    console.log(`${''.padEnd(18)} peak RSS growth ${growth.toFixed(0)} MB = ${(growth / (resultMb + paddedMb)).toFixed(2)} x ` +
      `(result ${resultMb.toFixed(0)} MB + padded inputs ${paddedMb.toFixed(0)} MB)`);
  },

  async loop(addon) {
    const samples = syntheticTrack(LOOP_SECONDS, 44100);
    const marks = [];
    for (let run = 1; run <= LOOP_ANALYSES; run += 1) {
      await addon.analyze(samples, 44100, LOOP_SECONDS);
      if (run === 1 || run % 50 === 0) {
        global.gc();
        marks.push(`${run}: ${rssMb().toFixed(0)} MB`);
      }
    }
    console.log(`${LOOP_ANALYSES} analyses of ${LOOP_SECONDS} s, RSS after  ${marks.join('  ')}`);
  },

  async longTracks(addon) {
    const time = async (name, samples) => {
      const times = await timeRuns(() => addon.analyze(samples, LONG_RATE, LONG_SECONDS), LONG_RUNS);
      report(name, times, LONG_SECONDS);
      return times.median;
    };
    const steady = await time('2 h steady', syntheticTrack(LONG_SECONDS, LONG_RATE));
    const sparse = await time('2 h sparse tail', sparseTailTrack(LONG_SECONDS, LONG_RATE));
    console.log(`${''.padEnd(18)} sparse tail / steady ${(sparse / steady).toFixed(2)} x (${LONG_RATE} Hz, medians of ${LONG_RUNS})`);
  },
};

runCases(__filename, cases);
