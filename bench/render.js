'use strict';
// Wall time and memory of renderTransition between two 90 s stereo 44100 Hz
// slices, stretched (124 to 128 BPM) and unstretched, and of a planned
// transition with both sides stretched, each in a fresh process: medians of
// 5 renders, RSS before, peak growth during them and the growth that stays
// after 1.5 s idle; RSS over 50 renders in a row; four renders at once
// against one.
//   node bench/render.js            (QUORVEL_ADDON_DIR selects the build)
const { performance } = require('node:perf_hooks');
const os = require('node:os');
const { rssMb, peakRssMb, runCases } = require('./support');

const SECONDS = 90;
const RATE = 44100;
const RUNS = 5;
const LOOP_RENDERS = 50;
const IDLE_MS = 1500;

// A kick on every beat, accented on the downbeats, over a chord pad and a
// little noise; the right channel's pad is detuned. With its beat grid.
function slice(bpm, seed) {
  const beat = 60 / bpm;
  const left = new Float32Array(SECONDS * RATE);
  const right = new Float32Array(SECONDS * RATE);
  let noise = seed;
  for (let i = 0; i < left.length; i += 1) {
    const t = i / RATE;
    const sinceBeat = t % beat;
    const accent = Math.floor(t / beat) % 4 === 0;
    const kick = (accent ? 0.8 : 0.5) * Math.exp(-sinceBeat * 30) * Math.sin(2 * Math.PI * 60 * sinceBeat);
    let pad = 0;
    for (const f of [220, 277.18, 329.63]) pad += 0.06 * Math.sin(2 * Math.PI * f * t);
    noise = (Math.imul(noise, 1664525) + 1013904223) >>> 0;
    const hiss = 0.02 * ((noise >>> 8) / 8388608 - 1);
    left[i] = kick + pad + hiss;
    right[i] = kick + 0.06 * Math.sin(2 * Math.PI * 221 * t) + pad * 0.8 - hiss;
  }
  const beats = [];
  for (let k = 0; k * beat < SECONDS; k += 1) beats.push(k * beat);
  return { channels: [left, right], sampleRate: RATE, bpm, beats, downbeats: beats.filter((_, k) => k % 4 === 0) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Whole calls, and their synchronous part: reading and copying the
// arguments on the JavaScript thread.
async function timeRuns(call) {
  const seconds = [];
  const synchronous = [];
  let result;
  for (let run = 0; run < RUNS; run += 1) {
    const start = performance.now();
    const promise = call();
    synchronous.push((performance.now() - start) / 1000);
    result = await promise;
    seconds.push((performance.now() - start) / 1000);
  }
  return { first: seconds[0], median: median(seconds), best: Math.min(...seconds), synchronous: median(synchronous), result };
}

async function single(addon, name, outgoingBpm,
  render = (outgoing, incoming) => addon.renderTransition(outgoing, incoming, {})) {
  const outgoing = slice(outgoingBpm, 1);
  const incoming = slice(128, 2);
  global.gc();
  const before = rssMb();
  const times = await timeRuns(() => render(outgoing, incoming));
  const { result } = times;
  if (!result.rendered) throw new Error(result.rejected);
  const peak = peakRssMb();
  const described = `${result.beats} beats, ${result.strategy}, ` +
    `ratios ${result.outgoingTempoRatio.toFixed(4)} / ${result.incomingTempoRatio.toFixed(4)}`;
  times.result = null;
  global.gc();
  await new Promise((resolve) => setTimeout(resolve, IDLE_MS));
  global.gc();
  const after = rssMb();
  console.log(`${name.padEnd(12)} first ${times.first.toFixed(3)} s  median ${times.median.toFixed(3)} s  ` +
    `best ${times.best.toFixed(3)} s, of which ${times.synchronous.toFixed(3)} s on the JavaScript thread ` +
    `(${described})`);
  console.log(`${''.padEnd(12)} RSS before ${before.toFixed(0)} MB, peak +${(peak - before).toFixed(0)} MB, ` +
    `after ${IDLE_MS / 1000} s idle +${(after - before).toFixed(0)} MB`);
}

// Both sides stretched to 126 BPM: a planned transition, since the search
// stretches only the outgoing side to the incoming tempo.
function bothStretched(addon) {
  const bpm = 126;
  const selection = {
    outgoingStart: 60, incomingStart: 1, duration: (16 * 60) / bpm, beats: 16,
    outgoingBpm: 124, incomingBpm: 128, targetBpm: bpm,
    outgoingTempoRatio: bpm / 124, incomingTempoRatio: bpm / 128, strategy: 'beatmatched_crossfade',
  };
  return single(addon, 'both sides', 124, (outgoing, incoming) =>
    addon.renderPlannedTransition(outgoing, incoming, selection, {}));
}

const cases = {
  stretched: (addon) => single(addon, 'stretched', 124),
  unstretched: (addon) => single(addon, 'unstretched', 128),
  bothStretched,

  async loop(addon) {
    const outgoing = slice(124, 1);
    const incoming = slice(128, 2);
    const marks = [];
    for (let run = 1; run <= LOOP_RENDERS; run += 1) {
      await addon.renderTransition(outgoing, incoming, {});
      if (run === 1 || run % 10 === 0) {
        global.gc();
        marks.push(`${run}: ${rssMb().toFixed(0)} MB`);
      }
    }
    console.log(`${LOOP_RENDERS} stretched renders, RSS after  ${marks.join('  ')}`);
  },

  async parallel(addon) {
    const outgoing = slice(124, 1);
    const incoming = slice(128, 2);
    const render = () => addon.renderTransition(outgoing, incoming, {});
    const one = (await timeRuns(render)).median;
    const start = performance.now();
    await Promise.all([render(), render(), render(), render()]);
    const four = (performance.now() - start) / 1000;
    const threads = process.env.UV_THREADPOOL_SIZE || 4;
    console.log(`4 at once    ${four.toFixed(3)} s against ${one.toFixed(3)} s for one: ` +
      `${((4 * one) / four).toFixed(2)} x throughput (${threads} worker threads, ${os.availableParallelism()} cores)`);
  },
};

runCases(__filename, cases);
