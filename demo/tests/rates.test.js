'use strict';
// Two tracks at different sample rates through the main job: the mix, at the incoming
// track's rate, must hold the head of the first track up to where the transition starts,
// the transition, then the second track from where it resumes, each place in its own
// track's seconds.
const test = require('node:test');
const assert = require('node:assert/strict');

const { readTracks, analyzeTrack, renderMix, mixSections } = require('../main');
const { synthesizeTrack } = require('../synth');
const { wavBytes, fixtureFolder } = require('./wav_fixture');

const { fileOf } = fixtureFolder(test);

function trackFile(name, options) {
  const { channels, sampleRate } = synthesizeTrack(options);
  return fileOf(name, wavBytes({ channels: channels.map((c) => Array.from(c, (x) => Math.round(x * 32767))), sampleRate }));
}

// A track's first channel at `seconds`, between its samples.
function valueAt(track, seconds) {
  const samples = track.channels[0];
  const x = seconds * track.sampleRate;
  const i = Math.floor(x);
  return samples[i] + (samples[Math.min(i + 1, samples.length - 1)] - samples[i]) * (x - i);
}

// Correlation of the mix's frames [at + from, at + to) with the track played from `seconds`
// on at the mix's rate, both first channels low-passed near 1 kHz by a 32-frame moving sum:
// the stretcher keeps the waveform there, not above.
const SMOOTHING = 32;
function match(mix, rate, at, track, seconds, from, to) {
  let [xy, xx, yy] = [0, 0, 0];
  for (let k = from; k < to; k++) {
    let [x, y] = [0, 0];
    for (let j = 0; j < SMOOTHING; j++) {
      x += mix[at + k - j];
      y += valueAt(track, seconds + (k - j) / rate);
    }
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xy / Math.sqrt(xx * yy);
}

const concat = (parts) => {
  const out = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
  return out;
};

for (const [outgoingRate, incomingRate] of [[48000, 44100], [44100, 48000]]) {
  test(`mixes a ${outgoingRate} Hz track into a ${incomingRate} Hz one, each place in its own track's seconds`, async () => {
    const files = [
      trackFile(`a${outgoingRate}.wav`, { bpm: 124, seconds: 70, sampleRate: outgoingRate, seed: 1 }),
      trackFile(`b${incomingRate}.wav`, { bpm: 124, seconds: 12, sampleRate: incomingRate, chords: 'C_MAJOR', seed: 2 }),
    ];
    const [a, b] = readTracks(files);
    const result = await renderMix([a, b], await Promise.all([a, b].map(analyzeTrack)));
    assert.equal(result.rendered, true, result.rejected);
    assert.equal(result.sampleRate, incomingRate);
    const sections = mixSections([a, b], result);
    const mix = concat(sections.map((channels) => channels[0]));
    const headEnd = sections[0][0].length;
    const tailStart = headEnd + result.channels[0].length;
    // The outgoing slice is the last minute of the first track.
    const transitionStart = 10 + result.outgoingStart;
    const figures = {
      'head end': [headEnd / incomingRate, transitionStart],
      'tail length': [(mix.length - tailStart) / incomingRate, 12 - result.incomingResume],
    };
    for (const [what, [got, want]] of Object.entries(figures)) assert.ok(Math.abs(got - want) <= 1 / incomingRate, `${what}: ${got} s, ${want} s`);
    // 50 ms each side of each join against its source at the same place, and the middle
    // of the head and of the tail.
    const span = Math.round(incomingRate / 20);
    const headMiddle = Math.round(headEnd / 2);
    const tailMiddle = Math.round((tailStart + mix.length) / 2);
    const joins = {
      'middle of the head': match(mix, incomingRate, headMiddle, a, headMiddle / incomingRate, -span, span),
      'end of the head': match(mix, incomingRate, headEnd, a, transitionStart, -span, 0),
      'start of the transition': match(mix, incomingRate, headEnd, a, transitionStart, 0, span),
      'end of the transition': match(mix, incomingRate, tailStart, b, result.incomingResume, -span, 0),
      'start of the tail': match(mix, incomingRate, tailStart, b, result.incomingResume, 0, span),
      'middle of the tail': match(mix, incomingRate, tailMiddle, b, result.incomingResume + (tailMiddle - tailStart) / incomingRate, -span, span),
    };
    for (const [where, correlation] of Object.entries(joins)) assert.ok(correlation > 0.98, `${where}: correlation ${correlation}`);
  });
}

// A 40 Hz and a 440 Hz tone, as a mono 16-bit file.
function toneFile(name, seconds, sampleRate) {
  const tone = (i) => 0.5 * Math.sin((2 * Math.PI * 40 * i) / sampleRate) + 0.2 * Math.sin((2 * Math.PI * 440 * i) / sampleRate);
  return fileOf(name, wavBytes({ channels: [Array.from({ length: seconds * sampleRate }, (_, i) => Math.round(tone(i) * 32767))], sampleRate }));
}

// A head converted without the samples after it holds its last value, then jumps to
// where the transition starts: a click, the larger the higher the output rate.
for (const [outgoingRate, incomingRate] of [[44100, 96000], [48000, 192000], [8000, 192000]]) {
  test(`a ${outgoingRate} Hz head meets the transition at ${incomingRate} Hz as smoothly as the track's own steps`, async () => {
    const files = [toneFile(`tone-a${outgoingRate}.wav`, 62, outgoingRate), toneFile(`tone-b${incomingRate}.wav`, 8, incomingRate)];
    const [a, b] = readTracks(files);
    const result = await renderMix([a, b], await Promise.all([a, b].map(analyzeTrack)));
    assert.equal(result.rendered, true, result.rejected);
    const [head, transition] = mixSections([a, b], result);
    const mix = concat([head[0], transition[0]]);
    const join = head[0].length;
    const step = (i) => Math.abs(mix[i] - mix[i - 1]);
    const span = Math.round(incomingRate / 20);
    const within50ms = Array.from({ length: 2 * span }, (_, k) => join - span + k).filter((i) => i !== join).map(step);
    const steps = { 'next to the join': Math.max(step(join - 1), step(join + 1)), 'within 50 ms': Math.max(...within50ms) };
    for (const [where, largest] of Object.entries(steps)) {
      assert.ok(step(join) <= 1.5 * largest, `step ${step(join)} at the join, ${largest} ${where}`);
    }
  });
}
