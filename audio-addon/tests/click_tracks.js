'use strict';
// Synthetic sources for render tests: click tracks with their beat grids,
// and the measures that find each side's clicks in a rendered mix.

// Clicks are short decaying tone bursts, so that two sides with different
// tones can be told apart in the mix.
function clickTrack({ seconds = 10, rate = 8000, bpm = 128, channels = 1, hz = 1000, first = 0.1 } = {}) {
  const samples = new Float32Array(Math.round(seconds * rate));
  const beats = [];
  for (let k = 0; first + (k * 60) / bpm < seconds; k += 1) beats.push(first + (k * 60) / bpm);
  const length = Math.round(0.03 * rate);
  for (const beat of beats) {
    const start = Math.round(beat * rate);
    for (let i = 0; i < length && start + i < samples.length; i += 1) {
      samples[start + i] = 0.5 * Math.exp(-i / (0.008 * rate)) * Math.sin((2 * Math.PI * hz * i) / rate);
    }
  }
  return {
    channels: Array.from({ length: channels }, () => samples.slice()),
    sampleRate: rate,
    bpm,
    beats,
    downbeats: beats.filter((_, i) => i % 4 === 0),
  };
}

function sine({ seconds = 10, rate = 8000, hz = 440, level = 0.25 } = {}) {
  const samples = new Float32Array(Math.round(seconds * rate));
  for (let i = 0; i < samples.length; i += 1) samples[i] = level * Math.sin((2 * Math.PI * hz * i) / rate);
  return samples;
}

// The level of one tone in the mix: I/Q demodulation averaged over 2 ms.
function toneEnvelope(samples, rate, hz) {
  const width = Math.round(0.002 * rate);
  const inPhase = new Float64Array(samples.length + 1);
  const quadrature = new Float64Array(samples.length + 1);
  for (let k = 0; k < samples.length; k += 1) {
    inPhase[k + 1] = inPhase[k] + samples[k] * Math.cos((2 * Math.PI * hz * k) / rate);
    quadrature[k + 1] = quadrature[k] + samples[k] * Math.sin((2 * Math.PI * hz * k) / rate);
  }
  const envelope = new Float64Array(samples.length - width);
  for (let k = 0; k < envelope.length; k += 1) {
    envelope[k] = Math.hypot(inPhase[k + width] - inPhase[k], quadrature[k + width] - quadrature[k]) / width;
  }
  return envelope;
}

// Seconds where the envelope's clicks begin: the half-peak point before each
// peak above a fifth of the loudest click.
function clickOnsets(envelope, rate, period) {
  const loudest = envelope.reduce((a, b) => Math.max(a, b), 0);
  const onsets = [];
  for (let k = 0; k < envelope.length; k += 1) {
    if (envelope[k] <= 0.2 * loudest) continue;
    let peak = k;
    for (let j = k; j < Math.min(envelope.length, k + 0.02 * rate); j += 1) if (envelope[j] > envelope[peak]) peak = j;
    let start = peak;
    while (start > 0 && envelope[start] > 0.5 * envelope[peak]) start -= 1;
    onsets.push(start / rate);
    k += Math.round(0.5 * period * rate);
  }
  return onsets;
}

// The mean square of samples [from, to) seconds.
function power(samples, rate, from, to) {
  let sum = 0;
  const first = Math.round(from * rate);
  const last = Math.round(to * rate);
  for (let i = first; i < last; i += 1) sum += samples[i] * samples[i];
  return sum / (last - first);
}

module.exports = { clickTrack, sine, toneEnvelope, clickOnsets, power };
