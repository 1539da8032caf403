'use strict';
// WAV in and out as planar Float32Array channels. The wavefile package finds the chunks;
// the samples are converted here in one pass over typed arrays: converting them through
// the package takes it close to a minute for one ordinary track.
const fs = require('node:fs');
const { WaveFile } = require('wavefile');

const PCM = 1;
const IEEE_FLOAT = 3;
const EXTENSIBLE = 0xfffe;

// Readers of one little-endian sample, scaled to [-1, 1), by format code and bits.
const SAMPLE_READERS = {
  [`${PCM}/8`]: (view, at) => (view.getUint8(at) - 128) / 128,
  [`${PCM}/16`]: (view, at) => view.getInt16(at, true) / 32768,
  [`${PCM}/24`]: (view, at) => (view.getUint8(at) + view.getInt16(at + 1, true) * 256) / 8388608,
  [`${PCM}/32`]: (view, at) => view.getInt32(at, true) / 2147483648,
  [`${IEEE_FLOAT}/32`]: (view, at) => view.getFloat32(at, true),
  [`${IEEE_FLOAT}/64`]: (view, at) => view.getFloat64(at, true),
};
const READABLE = '8/16/24/32-bit integer PCM and 32/64-bit float';

// A file the main job cannot use; the message names the file and says why.
class FileRefused extends Error {
  constructor(action, file, reason) {
    super(`cannot ${action} ${file}: ${reason}`);
    this.name = 'FileRefused';
  }
}

function parse(file, bytes) {
  try {
    return new WaveFile(bytes);
  } catch {
    const riff = bytes.length >= 12 && bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WAVE';
    throw new FileRefused('read', file, riff && bytes.readUInt32LE(4) + 8 > bytes.length
      ? 'truncated: the file ends inside its header'
      : 'not a WAV file');
  }
}

function readWav(file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (error) {
    throw new FileRefused('read', file, error.code === 'ENOENT' ? 'no such file' : error.message);
  }
  const wav = parse(file, bytes);
  const { numChannels, sampleRate, bitsPerSample } = wav.fmt;
  const code = wav.fmt.audioFormat === EXTENSIBLE ? wav.fmt.subformat[0] : wav.fmt.audioFormat;
  const read = SAMPLE_READERS[`${code}/${bitsPerSample}`];
  const problem = wav.container !== 'RIFF' ? `${wav.container} container (readable: RIFF)`
    : !read ? `format code ${code} with ${bitsPerSample}-bit samples (readable: ${READABLE})`
    : !(numChannels > 0 && sampleRate > 0) ? `channel count ${numChannels}, sample rate ${sampleRate} Hz`
    : null;
  if (problem) throw new FileRefused('read', file, `unsupported format: ${problem}`);
  const bytesPerSample = bitsPerSample / 8;
  const blockAlign = bytesPerSample * numChannels;
  const data = wav.data.samples;
  const frames = Math.floor(data.length / blockAlign);
  if (data.length < wav.data.chunkSize) {
    const seconds = (size) => `${(size / blockAlign / sampleRate).toFixed(1)} s`;
    throw new FileRefused('read', file, `truncated: the file ends ${seconds(data.length)} into its ${seconds(wav.data.chunkSize)} of audio`);
  }
  const view = new DataView(data.buffer, data.byteOffset, data.length);
  const channels = Array.from({ length: numChannels }, (_, c) => {
    const samples = new Float32Array(frames);
    for (let i = 0, at = c * bytesPerSample; i < frames; i++, at += blockAlign) samples[i] = read(view, at);
    return samples;
  });
  return { channels, sampleRate };
}

// 32-bit float, so that nothing the mix holds is clipped or rounded. The file is built in
// one buffer, the samples interleaved straight into it: a float format chunk, the fact
// chunk that float files carry, then the data.
const HEADER_BYTES = 56;

function writeWav(file, channels, sampleRate) {
  const frames = channels[0].length;
  const count = channels.length;
  const dataBytes = frames * count * 4;
  const bytes = new ArrayBuffer(HEADER_BYTES + dataBytes);
  const header = new DataView(bytes, 0, HEADER_BYTES);
  const text = (at, value) => [...value].forEach((ch, i) => header.setUint8(at + i, ch.charCodeAt(0)));
  text(0, 'RIFF');
  header.setUint32(4, HEADER_BYTES - 8 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, IEEE_FLOAT, true);
  header.setUint16(22, count, true);
  header.setUint32(24, sampleRate, true);
  header.setUint32(28, sampleRate * count * 4, true);
  header.setUint16(32, count * 4, true);
  header.setUint16(34, 32, true);
  text(36, 'fact');
  header.setUint32(40, 4, true);
  header.setUint32(44, frames, true);
  text(48, 'data');
  header.setUint32(52, dataBytes, true);
  const interleaved = new Float32Array(bytes, HEADER_BYTES);
  channels.forEach((samples, c) => {
    for (let i = 0, at = c; i < frames; i++, at += count) interleaved[at] = samples[i];
  });
  fs.writeFileSync(file, new Uint8Array(bytes));
}

function mixToMono(channels) {
  const mono = new Float32Array(channels[0].length);
  for (const channel of channels) {
    for (let i = 0; i < mono.length; i++) mono[i] += channel[i] / channels.length;
  }
  return mono;
}

module.exports = { FileRefused, readWav, writeWav, mixToMono };
