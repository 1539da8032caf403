'use strict';
// Synthetic test audio.

// Short high clicks on every beat; every fourth click, from `firstAccent`
// on, adds a decaying 70 Hz kick.
function clickTrack({ bpm, seconds, firstClick = 0.5, firstAccent = 0, sampleRate = 44100 }) {
  const samples = new Float32Array(Math.floor(seconds * sampleRate));
  const clickLength = Math.floor(0.08 * sampleRate);
  for (let beat = 0; ; beat += 1) {
    const start = Math.round((firstClick + (beat * 60) / bpm) * sampleRate);
    if (start >= samples.length) break;
    const accent = (beat - firstAccent) % 4 === 0;
    for (let i = 0; i < clickLength && start + i < samples.length; i += 1) {
      const t = i / sampleRate;
      let value = 0.5 * Math.exp(-t / 0.004) * Math.sin(2 * Math.PI * 2500 * t);
      if (accent) value += 0.8 * Math.exp(-t / 0.04) * Math.sin(2 * Math.PI * 70 * t);
      samples[start + i] += value;
    }
  }
  return samples;
}

module.exports = { clickTrack };
