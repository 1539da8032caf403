'use strict';
// A planned render played as the player plays it: the outgoing track up to
// the transition's start, the rendered buffer, then the incoming track from
// the frame its resume position rounds to.
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');

const RATE = 44100;

// A held chord over a bass note with a click on every beat and a little
// hiss, voiced a little differently in each channel; with its beat grid.
function chordWithClicks({ seconds = 12, bpm, rootHz, seed }) {
  const beat = 60 / bpm;
  let noise = seed;
  const channels = [0, 1].map((c) => {
    const samples = new Float32Array(Math.round(seconds * RATE));
    for (let i = 0; i < samples.length; i += 1) {
      const t = i / RATE;
      let x = 0.2 * Math.sin(2 * Math.PI * 55 * t + c);
      for (const ratio of [1, 1.26, 1.5, 2]) x += 0.08 * Math.sin(2 * Math.PI * rootHz * ratio * (1 + 0.002 * c) * t + ratio);
      noise = (Math.imul(noise, 1664525) + 1013904223) >>> 0;
      x += (0.3 * Math.exp(-(t % beat) / 0.0008) + 0.003) * ((noise >>> 8) / 8388608 - 1);
      samples[i] = x;
    }
    return samples;
  });
  const beats = [];
  for (let k = 0; k * beat < seconds; k += 1) beats.push(k * beat);
  return { channels, sampleRate: RATE, bpm, beats, downbeats: beats.filter((_, k) => k % 4 === 0) };
}

const rms = (x, from, to) => {
  let sum = 0;
  for (let i = from; i < to; i += 1) sum += x[i] * x[i];
  return Math.sqrt(sum / (to - from) + 1e-30);
};

// Second-order high-pass at 2 kHz (cookbook, Q 0.7071).
function highPassed(x) {
  const w = (2 * Math.PI * 2000) / RATE;
  const alpha = Math.sin(w) / (2 * 0.7071);
  const a0 = 1 + alpha;
  const [b0, b1, b2] = [(1 + Math.cos(w)) / 2 / a0, -(1 + Math.cos(w)) / a0, (1 + Math.cos(w)) / 2 / a0];
  const [a1, a2] = [(-2 * Math.cos(w)) / a0, (1 - alpha) / a0];
  const y = new Float64Array(x.length);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < x.length; i += 1) {
    y[i] = b0 * x[i] + s1;
    s1 = b1 * x[i] - a1 * y[i] + s2;
    s2 = b2 * x[i] - a2 * y[i];
  }
  return y;
}

// The largest step within 0.5 ms over the 20 ms RMS there, the 1 ms
// high-passed energy in dB and the 100 ms level step in dB around `at`.
function figures(x, at) {
  const halfMs = Math.round(RATE / 2000);
  let step = 0;
  for (let i = at - halfMs; i <= at + halfMs; i += 1) step = Math.max(step, Math.abs(x[i] - x[i - 1]));
  const tenth = RATE / 10;
  return {
    step: step / rms(x, at - RATE / 100, at + RATE / 100),
    click: 20 * Math.log10(rms(highPassed(x), at - halfMs, at + halfMs)),
    level: 20 * Math.log10(rms(x, at, at + tenth) / rms(x, at - tenth, at)),
  };
}

// The played stream against the source straight through the same place.
function splice(played, source, at) {
  const p = figures(played, at);
  const s = figures(source, at);
  return { stepRatio: p.step / s.step, clickDb: p.click - s.click, levelStepDb: p.level - s.level };
}

const MARGIN = Math.round(0.15 * RATE);
const joined = (a, b) => Float32Array.from([...a, ...b]);

test('both sides stretched: no click and no level step where the player splices', async () => {
  const outgoing = chordWithClicks({ bpm: 124, rootHz: 196, seed: 1 });
  const incoming = chordWithClicks({ bpm: 128, rootHz: 233, seed: 2 });
  const targetBpm = 126;
  const selected = {
    outgoingStart: 3.0123, incomingStart: 1.0457, duration: (16 * 60) / targetBpm, beats: 16,
    outgoingBpm: 124, incomingBpm: 128, targetBpm,
    outgoingTempoRatio: targetBpm / 124, incomingTempoRatio: targetBpm / 128, strategy: 'beatmatched_crossfade',
  };
  const result = await addon.renderPlannedTransition(outgoing, incoming, selected, {});
  assert.equal(result.rendered, true, result.rejected);
  const start = Math.round(selected.outgoingStart * RATE);
  const resume = Math.round(result.incomingResume * RATE);
  // The track resumes on the frame after the last one the side used, so
  // that its beat goes on in time; the splice figures below hold there.
  const used = Math.round(selected.incomingStart * RATE) + Math.round(result.incomingTempoRatio * result.duration * RATE);
  assert.ok(Math.abs(resume - used) <= 1, `resume ${resume}, used up to ${used}`);
  for (const c of [0, 1]) {
    const buffer = result.channels[c];
    const into = splice(
      joined(outgoing.channels[c].subarray(start - MARGIN, start), buffer.subarray(0, MARGIN)),
      outgoing.channels[c].subarray(start - MARGIN, start + MARGIN), MARGIN);
    const outOf = splice(
      joined(buffer.subarray(buffer.length - MARGIN), incoming.channels[c].subarray(resume, resume + MARGIN)),
      incoming.channels[c].subarray(resume - MARGIN, resume + MARGIN), MARGIN);
    for (const [where, f] of [['start', into], ['end', outOf]]) {
      const text = `channel ${c}, ${where}: ${JSON.stringify(f)}`;
      assert.ok(f.stepRatio <= 1.5, text);
      assert.ok(f.clickDb <= 3, text);
      assert.ok(Math.abs(f.levelStepDb) <= 0.5, text);
    }
  }
});
