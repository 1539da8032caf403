'use strict';
// WAV in and out through the wavefile package, as planar Float32Array channels.
const fs = require('node:fs');
const { WaveFile } = require('wavefile');

function readWav(file) {
  const wav = new WaveFile(fs.readFileSync(file));
  wav.toBitDepth('32f');
  const samples = wav.getSamples(false, Float32Array);
  const channels = Array.isArray(samples) || samples[0] instanceof Float32Array ? Array.from(samples) : [samples];
  return { channels, sampleRate: wav.fmt.sampleRate };
}

function writeWav(file, channels, sampleRate) {
  const wav = new WaveFile();
  wav.fromScratch(channels.length, sampleRate, '32f', channels);
  fs.writeFileSync(file, wav.toBuffer());
}

function mixToMono(channels) {
  const mono = new Float32Array(channels[0].length);
  for (const channel of channels) {
    for (let i = 0; i < mono.length; i++) mono[i] += channel[i] / channels.length;
  }
  return mono;
}

module.exports = { readWav, writeWav, mixToMono };
