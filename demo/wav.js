'use strict';
// WAV in and out as planar Float32Array channels. Only the format and data chunks are read,
// the samples a block at a time, so that reading a file costs what its audio does whatever
// else the file holds or claims.
const fs = require('node:fs');
const { FileRefused, refuseNonFileName } = require('./file_refused');
const { replaceFile } = require('./output');
const { readAt, findChunks } = require('./riff');

const PCM = 1;
const IEEE_FLOAT = 3;
const EXTENSIBLE = 0xfffe;
const FORMAT_BYTES = 16;
const EXTENSIBLE_FORMAT_BYTES = 40;
// What the analysis and the render take.
const MAX_CHANNELS = 64;
const MIN_SAMPLE_RATE = 1000;
const READ_BLOCK_BYTES = 1 << 20;
// A recorder that streams cannot go back to write the data size, and leaves it at its
// largest, or, as SoX does, at 0x7FFFF000.
const STREAMED_DATA_SIZES = [0xffffffff, 0x7ffff000];
// An extensible format names its samples by a GUID: a plain format code, then this tail.
const SUB_FORMAT_TAIL = Buffer.from('00001000800000aa00389b71', 'hex');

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

// The size of a regular file; anything else is refused.
function regularSize(file, stat) {
  if (stat.isFile()) return stat.size;
  throw new FileRefused('read', file, stat.isDirectory() ? 'a folder, not a file' : 'not a regular file');
}

// Checked before opening, as opening a FIFO waits for a writer, and once open, in case the
// name was given to another file in between; opened without waiting for the same reason.
function openInput(file) {
  refuseNonFileName('read', file);
  const attempt = (step) => {
    try {
      return step();
    } catch (error) {
      throw new FileRefused('read', file, ['ENOENT', 'ENOTDIR'].includes(error.code) ? 'no such file' : error.message);
    }
  };
  regularSize(file, attempt(() => fs.statSync(file)));
  const fd = attempt(() => fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK));
  try {
    return { fd, size: regularSize(file, fs.fstatSync(fd)) };
  } catch (error) {
    fs.closeSync(fd);
    throw error;
  }
}

// The layout of the samples, from the format chunk; why it cannot be read, if it cannot.
function formatOf(fd, chunk) {
  if (chunk.size < FORMAT_BYTES) return { problem: `a ${chunk.size}-byte format chunk (at least ${FORMAT_BYTES} needed)` };
  const bytes = Buffer.alloc(EXTENSIBLE_FORMAT_BYTES);
  readAt(fd, bytes, Math.min(chunk.size, EXTENSIBLE_FORMAT_BYTES), chunk.offset);
  const tag = bytes.readUInt16LE(0);
  if (tag === EXTENSIBLE && chunk.size < EXTENSIBLE_FORMAT_BYTES) {
    return { problem: `an extensible format chunk of ${chunk.size} bytes (${EXTENSIBLE_FORMAT_BYTES} needed)` };
  }
  if (tag === EXTENSIBLE && !bytes.subarray(28, 40).equals(SUB_FORMAT_TAIL)) {
    return { problem: `sub-format ${guidText(bytes.subarray(24, 40))} (readable: ${READABLE})` };
  }
  const format = {
    code: tag === EXTENSIBLE ? bytes.readUInt32LE(24) : tag,
    channels: bytes.readUInt16LE(2),
    sampleRate: bytes.readUInt32LE(4),
    blockAlign: bytes.readUInt16LE(12),
    bits: bytes.readUInt16LE(14),
  };
  const { code, channels, sampleRate, blockAlign, bits } = format;
  format.read = SAMPLE_READERS[`${code}/${bits}`];
  const frameBytes = (channels * bits) / 8;
  format.problem = !format.read ? `format code ${code} with ${bits}-bit samples (readable: ${READABLE})`
    : !(channels > 0 && channels <= MAX_CHANNELS) ? `${channels} channels (readable: 1 to ${MAX_CHANNELS})`
    : sampleRate < MIN_SAMPLE_RATE ? `sample rate ${sampleRate} Hz (readable: ${MIN_SAMPLE_RATE} Hz and above)`
    : blockAlign !== frameBytes ? `block align ${blockAlign} where ${channels} channels of ${bits}-bit samples take ${frameBytes} bytes`
    : null;
  return format;
}

// A GUID as it is usually written: 00000001-0721-11d3-8644-c8c1ca000000.
function guidText(bytes) {
  const hex = (value, digits) => value.toString(16).padStart(digits, '0');
  const tail = bytes.toString('hex', 8, 16);
  return `${hex(bytes.readUInt32LE(0), 8)}-${hex(bytes.readUInt16LE(4), 4)}-${hex(bytes.readUInt16LE(6), 4)}-${tail.slice(0, 4)}-${tail.slice(4)}`;
}

// The samples of the data chunk, converted a block of frames at a time.
function readSamples(fd, data, { channels, blockAlign, bits, read }) {
  const frames = Math.floor(data.size / blockAlign);
  const bytesPerSample = bits / 8;
  const blockFrames = Math.max(1, Math.floor(READ_BLOCK_BYTES / blockAlign));
  const block = Buffer.alloc(blockFrames * blockAlign);
  const view = new DataView(block.buffer, block.byteOffset, block.length);
  const planes = Array.from({ length: channels }, () => new Float32Array(frames));
  for (let from = 0; from < frames; from += blockFrames) {
    const count = Math.min(blockFrames, frames - from);
    const got = readAt(fd, block, count * blockAlign, data.offset + from * blockAlign);
    if (got < count * blockAlign) return { planes, endsAt: from + Math.floor(got / blockAlign) };
    planes.forEach((samples, c) => {
      for (let i = 0, at = c * bytesPerSample; i < count; i++, at += blockAlign) samples[from + i] = read(view, at);
    });
  }
  return { planes, endsAt: frames };
}

// The first frame holding a NaN or an infinity, or -1. A 64-bit sample beyond the 32-bit
// range reads as an infinity too.
function firstNonFinite(planes) {
  let first = -1;
  for (const samples of planes) {
    const end = first < 0 ? samples.length : first;
    for (let i = 0; i < end; i++) {
      if (samples[i] - samples[i] !== 0) {
        first = i;
        break;
      }
    }
  }
  return first;
}

// Why the frame that reads as NaN or infinite is refused: a 64-bit sample there may be finite.
function nonFiniteReason(fd, data, { channels, sampleRate, blockAlign, bits }, frame) {
  const where = `a sample at ${(frame / sampleRate).toFixed(2)} s`;
  if (bits === 64) {
    const bytes = Buffer.alloc(blockAlign);
    readAt(fd, bytes, blockAlign, data.offset + frame * blockAlign);
    const samples = Array.from({ length: channels }, (_, c) => bytes.readDoubleLE(c * 8));
    if (samples.every(Number.isFinite)) return `${where} lies beyond the 32-bit float range (±3.4e38)`;
  }
  return `${where} is NaN or infinite`;
}

// The layout of the file's samples, from its headers: { format, data, frames }.
function headersOf(file, fd, size) {
  const found = findChunks(fd, size, ['fmt ', 'data']);
  if (!found) throw new FileRefused('read', file, 'not a WAV file');
  const { container, riffSize, chunks } = found;
  if (container !== 'RIFF') throw new FileRefused('read', file, `unsupported format: ${container} container (readable: RIFF)`);
  const fmt = chunks['fmt '];
  const data = chunks.data && STREAMED_DATA_SIZES.includes(chunks.data.size) && chunks.data.offset + chunks.data.size > size
    ? { offset: chunks.data.offset, size: size - chunks.data.offset }
    : chunks.data;
  if (!fmt || !data || fmt.offset + fmt.size > size) {
    const truncated = riffSize + 8 > size || (fmt && fmt.offset + fmt.size > size);
    throw new FileRefused('read', file, truncated ? 'truncated: the file ends inside its header' : 'not a WAV file');
  }
  const format = formatOf(fd, fmt);
  if (format.problem) throw new FileRefused('read', file, `unsupported format: ${format.problem}`);
  if (data.offset + data.size > size) throw truncated(file, format, data, Math.max(0, size - data.offset));
  return { format, data, frames: Math.floor(data.size / format.blockAlign) };
}

function truncated(file, format, data, held) {
  const seconds = (bytes) => `${(bytes / format.blockAlign / format.sampleRate).toFixed(1)} s`;
  return new FileRefused('read', file, `truncated: the file ends ${seconds(held)} into its ${seconds(data.size)} of audio`);
}

function samplesOf(file, fd, { format, data }) {
  const { planes, endsAt } = readSamples(fd, data, format);
  if (endsAt < planes[0].length) throw truncated(file, format, data, endsAt * format.blockAlign);
  const nonFinite = format.code === IEEE_FLOAT ? firstNonFinite(planes) : -1;
  if (nonFinite >= 0) throw new FileRefused('read', file, nonFiniteReason(fd, data, format, nonFinite));
  return { channels: planes, sampleRate: format.sampleRate };
}

// A WAV file whose headers are read and checked, its samples not yet:
// { file, channelCount, sampleRate, frames, read(), close() }.
function openWav(file) {
  const { fd, size } = openInput(file);
  try {
    const headers = headersOf(file, fd, size);
    return {
      file,
      channelCount: headers.format.channels,
      sampleRate: headers.format.sampleRate,
      frames: headers.frames,
      read: () => samplesOf(file, fd, headers),
      close: () => fs.closeSync(fd),
    };
  } catch (error) {
    fs.closeSync(fd);
    throw error;
  }
}

function readWav(file) {
  const wav = openWav(file);
  try {
    return wav.read();
  } finally {
    wav.close();
  }
}

// 32-bit float, so that nothing the mix holds is clipped or rounded: a float format chunk,
// the fact chunk that float files carry, then the samples, interleaved a block at a time
// into one reused buffer rather than into a copy of the whole mix.
const HEADER_BYTES = 56;
const BLOCK_FRAMES = 65536;
// A RIFF file counts its bytes, after the first 8, in 32 bits.
const MAX_WAV_DATA_BYTES = 2 ** 32 - 1 - (HEADER_BYTES - 8);

const wavDataBytes = (frames, count) => frames * count * 4;

function wavHeader(count, sampleRate, frames) {
  const header = Buffer.alloc(HEADER_BYTES);
  const dataBytes = wavDataBytes(frames, count);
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

// Written asynchronously, so that a signal can end the job between two blocks.
const writeSome = (fd, bytes, at) => new Promise((resolve, reject) => {
  fs.write(fd, bytes, at, (error, written) => (error ? reject(error) : resolve(written)));
});

async function writeAll(fd, bytes) {
  for (let at = 0; at < bytes.length;) at += await writeSome(fd, bytes, at);
}

// The sections (each a list of channels, all of one channel count) follow each other in
// the file, the output of checkOutput. Resolves to the number of frames written.
async function writeWav(output, sections, sampleRate) {
  const count = sections[0].length;
  const frames = sections.reduce((sum, channels) => sum + channels[0].length, 0);
  const block = new Float32Array(BLOCK_FRAMES * count);
  await replaceFile(output, async (fd) => {
    await writeAll(fd, wavHeader(count, sampleRate, frames));
    for (const channels of sections) {
      for (let from = 0; from < channels[0].length; from += BLOCK_FRAMES) {
        const length = Math.min(BLOCK_FRAMES, channels[0].length - from);
        channels.forEach((samples, c) => {
          for (let i = 0, at = c; i < length; i++, at += count) block[at] = samples[from + i];
        });
        await writeAll(fd, new Uint8Array(block.buffer, 0, wavDataBytes(length, count)));
      }
    }
  });
  return frames;
}

function mixToMono(channels) {
  const mono = new Float32Array(channels[0].length);
  for (const channel of channels) {
    for (let i = 0; i < mono.length; i++) mono[i] += channel[i] / channels.length;
  }
  return mono;
}

module.exports = { openWav, readWav, writeWav, wavDataBytes, MAX_WAV_DATA_BYTES, mixToMono };
