'use strict';
// Run by fuzz.test.js in a child process: every export of quorvel_audio with
// every argument, field and first array element replaced by values of every
// kind, then seeded random combinations, then getters that detach the
// arguments' Float32Arrays while they are read.
const addon = require('..');
const { clickTrack } = require('./click_tracks');
const { casesOf, detachingGetter, runCases } = require('./fuzz_harness');

const seed = Number(process.env.QUORVEL_FUZZ_SEED);
const randomCases = Number(process.env.QUORVEL_FUZZ_RANDOM_CASES);

// The addon copies what it reads, so the cases share the sources' sample
// arrays, except where a case detaches them.
const outgoing = clickTrack({ seconds: 4, rate: 8000 });
const incoming = clickTrack({ seconds: 4, rate: 8000, hz: 2500 });
const copySource = (source, copyChannels) => ({
  channels: source.channels.map((channel) => (copyChannels ? channel.slice() : channel)),
  sampleRate: source.sampleRate,
  bpm: source.bpm,
  beats: [...source.beats],
  downbeats: [...source.downbeats],
});
const region = () => ({ startEarliest: 0, startLatest: 2, endEarliest: 1.5, endLatest: 4 });

// [name, arguments, call]; `fresh` asks for sample arrays of the case's own.
const targets = [
  ['analyze', (fresh) => [fresh ? outgoing.channels[0].slice() : outgoing.channels[0], 8000, 4],
    (args) => addon.analyze(...args)],
  ['beatSpectrogram', () => [new Float32Array(2048), 22050], (args) => addon.beatSpectrogram(...args)],
  ['vocalSpectrogram', () => [[new Float32Array(4096), new Float32Array(4096)], 44100],
    (args) => addon.vocalSpectrogram(...args)],
  ['renderTransition', (fresh) => [copySource(outgoing, fresh), copySource(incoming, fresh), {
    outgoing: region(), incoming: region(), beatLengths: [4, 8], duckCurve: [1, 0.5, 1], diagnostics: true,
  }], (args) => addon.renderTransition(...args)],
  ['renderPlannedTransition', (fresh) => [copySource(outgoing, fresh), copySource(incoming, fresh), {
    outgoingStart: 1, incomingStart: 0, duration: 1.875, beats: 4,
    outgoingBpm: 128, incomingBpm: 128, targetBpm: 128, outgoingTempoRatio: 1, incomingTempoRatio: 1,
    outgoingPitchSemitones: 0, incomingPitchSemitones: 0, strategy: 'bass_swap',
    handoffFraction: 0.5, bedPosition: 0.5, bassSwapFraction: 0.5, filterSweep: 1,
  }, { duckCurve: [1, 0.5, 1] }], (args) => addon.renderPlannedTransition(...args)],
];

// Only finite durations are analysed, and they come back finite. (Rendered
// samples are not checked: non-finite input samples give non-finite mixes.)
function checkResult(result) {
  return 'analysisVersion' in result && !Number.isFinite(result.duration) ? `analysed duration ${result.duration}` : null;
}

function* allCases() {
  for (const [name, makeArgs, invoke] of targets) {
    yield* casesOf(name, () => makeArgs(false), invoke, { seed, randomCases });
  }
  for (const [name, makeArgs] of targets) {
    yield { name: `new ${name}`, call: () => new addon[name](...makeArgs(false)) };
  }
  for (const [name, makeArgs, invoke] of targets) {
    yield* casesOf(name, () => makeArgs(true), invoke, { only: [detachingGetter] });
  }
}

runCases(allCases(), { checkResult });
