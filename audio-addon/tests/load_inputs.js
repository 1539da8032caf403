'use strict';
// The calls of the load tests: 16 analyses and 16 renders on distinct short
// inputs, so that results mixed up between tasks would show.
const signals = require('./signals');
const clickTracks = require('./click_tracks');

const ANALYSIS_SECONDS = 6;
const ANALYSIS_RATE = 22050;

function analysisInputs() {
  return Array.from({ length: 16 }, (_, k) => signals.clickTrack({
    bpm: 100 + 4 * k, seconds: ANALYSIS_SECONDS, firstClick: 0.1 + 0.02 * k, firstAccent: k % 4, sampleRate: ANALYSIS_RATE,
  }));
}

const strategies = ['equal_power_crossfade', 'beatmatched_crossfade', 'bass_swap', 'filtered_blend', 'short_fade'];

// Even indices search for a transition, odd ones render a chosen one (some
// with a pitch shift); both sides are stereo and 5 s long, and the outgoing
// tempo differs so that it is stretched.
function renderInputs() {
  return Array.from({ length: 16 }, (_, k) => {
    const bpm = 124 + 0.25 * k;
    const outgoing = clickTracks.clickTrack({ seconds: 5, rate: 12000, bpm, channels: 2, first: 0.05 * (k % 3) });
    const incoming = clickTracks.clickTrack({ seconds: 5, rate: 12000, bpm: 126, channels: 2, hz: 2500 });
    if (k % 2 === 0) return { kind: 'renderTransition', args: [outgoing, incoming, { diagnostics: k % 4 === 0 }] };
    return {
      kind: 'renderPlannedTransition',
      args: [outgoing, incoming, {
        outgoingStart: 1, incomingStart: 0, duration: (8 * 60) / 126, beats: 8,
        outgoingBpm: bpm, incomingBpm: 126, targetBpm: 126,
        outgoingTempoRatio: 126 / bpm, incomingTempoRatio: 1, outgoingPitchSemitones: k % 3 === 0 ? 1 : 0,
        strategy: strategies[k % strategies.length],
      }, { duckCurve: [1, 0.6, 1] }],
    };
  });
}

// Runs one input; `addon` is the module of the calling thread.
function runAnalysis(addon, samples) {
  return addon.analyze(samples, ANALYSIS_RATE, ANALYSIS_SECONDS);
}

function runRender(addon, { kind, args }) {
  return addon[kind](...args);
}

module.exports = { analysisInputs, renderInputs, runAnalysis, runRender };
