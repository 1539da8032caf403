'use strict';
// WAV in and out as planar Float32Array channels. The wavefile package finds the chunks;
// the samples are converted here in one pass over typed arrays, since the package's own
// conversion takes tens of seconds for one ordinary track.
const fs = require('node:fs');
const { WaveFile } = require('wavefile');

const PCM = 1;
const IEEE_FLOAT = 3;
const EXTENSIBLE = 0xfffe;

// Readers of one little-endian sample, integers scaled to [-1, 1), by format code and bits.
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

// 32-bit float, so that nothing the mix holds is clipped or rounded: a float format chunk,
// the fact chunk that float files carry, then the samples, interleaved a block at a time
// into one reused buffer rather than into a copy of the whole mix.
const HEADER_BYTES = 56;
const BLOCK_FRAMES = 65536;

function wavHeader(count, sampleRate, frames) {
  const header = Buffer.alloc(HEADER_BYTES);
  const dataBytes = frames * count * 4;
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(HEADER_BYTES - 8 + dataBytes, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(IEEE_FLOAT, 20);
  header.writeUInt16LE(count, 22);
  header.writeUInt32LE(sampleRate, 24);
  header.writeUInt32LE(sampleRate * count * 4, 28);
  header.writeUInt16LE(count * 4, 32);
  header.writeUInt16LE(32, 34);
  header.write('fact', 36, 'latin1');
  header.writeUInt32LE(4, 40);
  header.writeUInt32LE(frames, 44);
  header.write('data', 48, 'latin1');
  header.writeUInt32LE(dataBytes, 52);
  return header;
}

function writeAll(fd, bytes) {
  for (let at = 0; at < bytes.length;) at += fs.writeSync(fd, bytes, at);
}

// The sections (each a list of channels, all of one channel count) follow each other in
// the file. Returns the number of frames written.
function writeWav(file, sections, sampleRate) {
  const count = sections[0].length;
  const frames = sections.reduce((sum, channels) => sum + channels[0].length, 0);
  const block = new Float32Array(BLOCK_FRAMES * count);
  const fd = fs.openSync(file, 'w');
  try {
    writeAll(fd, wavHeader(count, sampleRate, frames));
    for (const channels of sections) {
      for (let from = 0; from < channels[0].length; from += BLOCK_FRAMES) {
        const length = Math.min(BLOCK_FRAMES, channels[0].length - from);
        channels.forEach((samples, c) => {
          for (let i = 0, at = c; i < length; i++, at += count) block[at] = samples[from + i];
        });
        writeAll(fd, new Uint8Array(block.buffer, 0, length * count * 4));
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  return frames;
}

function mixToMono(channels) {
  const mono = new Float32Array(channels[0].length);
  for (const channel of channels) {
    for (let i = 0; i < mono.length; i++) mono[i] += channel[i] / channels.length;
  }
  return mono;
}

module.exports = { FileRefused, readWav, writeWav, mixToMono };
