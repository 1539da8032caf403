'use strict';
// Short synthetic dance tracks for the demo: kick, off-beat hat, bass line and a pad
// chord, with a quiet intro and outro so the analysis has structure to find.

const TWO_PI = 2 * Math.PI;

function noise(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 31 - 1;
  };
}

// Root frequencies of a four-chord loop (one chord per bar), in Hz.
const CHORDS = {
  A_MINOR: [[220.0, 261.63, 329.63], [174.61, 220.0, 261.63], [261.63, 329.63, 392.0], [196.0, 246.94, 293.66]],
  C_MAJOR: [[261.63, 329.63, 392.0], [220.0, 261.63, 329.63], [174.61, 220.0, 261.63], [196.0, 246.94, 293.66]],
};

function synthesizeTrack({ bpm, seconds, sampleRate = 44100, chords = 'A_MINOR', seed = 1 }) {
  const frames = Math.round(seconds * sampleRate);
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  const beat = 60 / bpm;
  const bar = 4 * beat;
  const loop = CHORDS[chords];
  const rand = noise(seed);
  const introEnd = 8 * bar;
  const outroStart = seconds - 8 * bar;
  for (let i = 0; i < frames; i++) {
    const t = i / sampleRate;
    const inBeat = t % beat;
    const beatIndex = Math.floor(t / beat);
    const chord = loop[Math.floor(t / bar) % loop.length];
    const body = t >= introEnd && t < outroStart;
    // Kick: a falling sine burst on every beat, accented on the downbeat.
    const accent = beatIndex % 4 === 0 ? 1.0 : 0.75;
    const kick = inBeat < 0.18 ? accent * Math.sin(TWO_PI * (50 + 90 * Math.exp(-inBeat * 30)) * inBeat) * Math.exp(-inBeat * 18) : 0;
    // Hat: noise on the off-beat.
    const off = (t + beat / 2) % beat;
    const hat = off < 0.04 ? 0.25 * rand() * Math.exp(-off * 90) : 0;
    // Bass: the chord root an octave down, on the off-beat eighths.
    const bass = body ? 0.22 * Math.sin(TWO_PI * (chord[0] / 2) * t) * Math.exp(-off * 6) : 0;
    // Pad: the whole chord, soft.
    let pad = 0;
    for (const f of chord) pad += Math.sin(TWO_PI * f * t) + 0.3 * Math.sin(TWO_PI * 2 * f * t);
    pad *= body ? 0.05 : 0.025;
    const level = body ? 1.0 : 0.6;
    const mono = level * (0.55 * kick + hat + bass) + pad;
    left[i] = mono + 0.3 * hat;
    right[i] = mono - 0.3 * hat;
  }
  return { channels: [left, right], sampleRate };
}

module.exports = { synthesizeTrack };
