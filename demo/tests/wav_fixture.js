'use strict';
// WAV files built byte by byte, apart from the reader under test, so that a test can make
// any header the reader must read or refuse; synthesised tracks as such files; and a folder
// to put them in.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { synthesizeTrack } = require('../synth');

const SAMPLE_WRITERS = {
  8: (view, at, value) => view.setUint8(at, value + 128),
  16: (view, at, value) => view.setInt16(at, value, true),
  24: (view, at, value) => {
    view.setUint8(at, value & 0xff);
    view.setInt16(at + 1, value >> 8, true);
  },
  32: (view, at, value) => view.setInt32(at, value, true),
};
const FLOAT_WRITERS = {
  32: (view, at, value) => view.setFloat32(at, value, true),
  64: (view, at, value) => view.setFloat64(at, value, true),
};

// `channels` holds the sample values of each channel: integers for integer formats
// (signed, 8-bit ones too), numbers for float ones. `extensible` writes a
// WAVE_FORMAT_EXTENSIBLE header with `formatCode` as its sub-format.
function wavBytes({ channels, sampleRate = 44100, bits = 16, float = false, extensible = false, formatCode = float ? 3 : 1 }) {
  const write = (float ? FLOAT_WRITERS : SAMPLE_WRITERS)[bits];
  const bytes = bits / 8;
  const frames = channels[0].length;
  const blockAlign = bytes * channels.length;
  const fmtSize = extensible ? 40 : 16;
  const dataStart = 12 + 8 + fmtSize + 8;
  const view = new DataView(new ArrayBuffer(dataStart + frames * blockAlign));
  const text = (at, value) => [...value].forEach((ch, i) => view.setUint8(at + i, ch.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, view.byteLength - 8, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, fmtSize, true);
  view.setUint16(20, extensible ? 0xfffe : formatCode, true);
  view.setUint16(22, channels.length, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * blockAlign, true);
  view.setUint16(32, blockAlign, true);
  view.setUint16(34, bits, true);
  if (extensible) {
    view.setUint16(36, 22, true);
    view.setUint16(38, bits, true);
    view.setUint32(40, 2 ** channels.length - 1, true);
    // The sub-format GUID: the format code, then the fixed tail of every such GUID.
    view.setUint32(44, formatCode, true);
    [0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71].forEach((b, i) => view.setUint8(48 + i, b));
  }
  text(dataStart - 8, 'data');
  view.setUint32(dataStart - 4, frames * blockAlign, true);
  for (let i = 0; i < frames; i++) {
    channels.forEach((channel, c) => write(view, dataStart + i * blockAlign + c * bytes, channel[i]));
  }
  return Buffer.from(view.buffer);
}

// A synthesised track as a 16-bit file, its channels repeated up to `count`.
function trackBytes({ count = 2, ...options }) {
  const { channels, sampleRate } = synthesizeTrack(options);
  const values = channels.map((c) => Array.from(c, (x) => Math.round(x * 32767)));
  return wavBytes({ channels: Array.from({ length: count }, (_, c) => values[c % 2]), sampleRate });
}

// One chunk, with the padding byte that follows a body of odd size.
function chunk(id, body) {
  const header = Buffer.alloc(8);
  header.write(id, 0, 'latin1');
  header.writeUInt32LE(body.length, 4);
  return Buffer.concat([header, body, Buffer.alloc(body.length % 2)]);
}

// A WAVE file of the given chunks, in their order.
function riffBytes(chunks) {
  return Buffer.concat([chunk('RIFF', Buffer.concat([Buffer.from('WAVE', 'latin1'), ...chunks]))]);
}

// A format chunk of any field values, extensible (40 bytes) when `tag` says so.
function formatChunk({ channels, bits, sampleRate = 44100, blockAlign = (channels * bits) / 8, tag = 1 }) {
  const body = Buffer.alloc(tag === 0xfffe ? 40 : 16);
  body.writeUInt16LE(tag, 0);
  body.writeUInt16LE(channels, 2);
  body.writeUInt32LE(sampleRate, 4);
  body.writeUInt32LE(sampleRate * blockAlign, 8);
  body.writeUInt16LE(blockAlign, 12);
  body.writeUInt16LE(bits, 14);
  if (tag === 0xfffe) {
    body.writeUInt16LE(22, 16);
    body.writeUInt16LE(bits, 18);
    body.writeUInt32LE(1, 24);
  }
  return chunk('fmt ', body);
}

// A temporary folder for the fixtures of one test file, removed after its tests.
function fixtureFolder(test) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-test-'));
  test.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const pathOf = (name) => path.join(dir, name);
  const fileOf = (name, bytes) => {
    fs.writeFileSync(pathOf(name), bytes);
    return pathOf(name);
  };
  return { pathOf, fileOf };
}

module.exports = { wavBytes, trackBytes, chunk, riffBytes, formatChunk, fixtureFolder };
