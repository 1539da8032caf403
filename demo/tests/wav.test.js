'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { readWav, writeWav } = require('../wav');
const { checkOutput } = require('../output');
const { wavBytes, chunk, riffBytes, formatChunk, fixtureFolder } = require('./wav_fixture');

const { pathOf, fileOf } = fixtureFolder(test);

// The extremes of each integer format, zero and the smallest steps; each channel
// differs so that a mix-up of channels shows.
function integerChannels(bits, count) {
  const top = 2 ** (bits - 1);
  return Array.from({ length: count }, (_, c) => [-top, -top + 1, -1, 0, 1, top - 1, c + 2, -(c + 3)]);
}

const formats = [
  { name: '8-bit integer mono', bits: 8, count: 1 },
  { name: '16-bit integer stereo', bits: 16, count: 2 },
  { name: '16-bit integer stereo, extensible', bits: 16, count: 2, extensible: true },
  { name: '24-bit integer stereo', bits: 24, count: 2 },
  { name: '24-bit integer 6 channels, extensible', bits: 24, count: 6, extensible: true },
  { name: '32-bit integer stereo', bits: 32, count: 2 },
  { name: '32-bit integer mono, extensible', bits: 32, count: 1, extensible: true },
  { name: '16-bit integer 64 channels', bits: 16, count: 64 },
];

for (const { name, bits, count, extensible } of formats) {
  test(`reads ${name} samples as their value over full scale`, () => {
    const channels = integerChannels(bits, count);
    const track = readWav(fileOf(`${name}.wav`, wavBytes({ channels, bits, extensible, sampleRate: 48000 })));
    assert.equal(track.sampleRate, 48000);
    // Exact up to 24 bits; 32-bit ones keep the 24 bits a float holds.
    const expected = channels.map((values) => Float32Array.from(values, (v) => v / 2 ** (bits - 1)));
    assert.deepEqual(track.channels, expected);
  });
}

test('reads 32-bit and 64-bit float samples, plain and extensible, with any channel count', () => {
  const values = [-1, -0.5, 0, 1e-9, 0.25, 1, 1.5, -2];
  for (const [bits, count, extensible] of [[32, 1, false], [32, 2, false], [32, 4, true], [64, 2, false]]) {
    const channels = Array.from({ length: count }, (_, c) => values.map((v) => v * (c + 1)));
    const track = readWav(fileOf(`float${bits}x${count}.wav`, wavBytes({ channels, bits, float: true, extensible })));
    assert.deepEqual(track.channels, channels.map((c) => Float32Array.from(c)), `${bits}-bit, ${count} channels`);
  }
});

// A recorder that streams cannot go back to write the data size, and leaves it at its
// largest, or at 0x7FFFF000 as SoX does; such a file is read to its end, a frame cut
// short there dropped.
test('reads a file whose data size is 0xFFFFFFFF or 0x7FFFF000 to its end', () => {
  const channels = integerChannels(24, 2);
  for (const size of [0xffffffff, 0x7ffff000]) {
    for (const [name, tail] of [['whole frames', 0], ['a frame cut short', 4]]) {
      const bytes = Buffer.concat([wavBytes({ channels, bits: 24 }), Buffer.alloc(tail)]);
      bytes.writeUInt32LE(size, 4);
      bytes.writeUInt32LE(size, 40);
      const track = readWav(fileOf(`streamed ${size}, ${name}.wav`, bytes));
      assert.deepEqual(track.channels, channels.map((values) => Float32Array.from(values, (v) => v / 2 ** 23)), `${size}, ${name}`);
    }
  }
});

test('writes 32-bit float files, section after section, that read back sample for sample', async () => {
  for (const count of [1, 2, 6]) {
    const channels = Array.from({ length: count }, (_, c) => Float32Array.from({ length: 1001 }, (_, i) => Math.sin(i * (c + 1)) * 1.2));
    const sections = [300, 1001].map((end, s) => channels.map((samples) => samples.subarray(s * 300, end)));
    const file = pathOf(`written${count}.wav`);
    assert.equal(await writeWav(checkOutput(file, []), sections, 22050), 1001);
    assert.deepEqual(readWav(file), { channels, sampleRate: 22050 });
    // The header, read apart from the reader under test.
    const bytes = fs.readFileSync(file);
    assert.deepEqual([bytes.toString('latin1', 12, 16), bytes.readUInt16LE(20), bytes.readUInt16LE(22), bytes.readUInt32LE(24),
      bytes.readUInt16LE(34), bytes.toString('latin1', 36, 40), bytes.readUInt32LE(44)], ['fmt ', 3, count, 22050, 32, 'fact', 1001]);
  }
});

test('reads the data chunk exactly: never its padding byte, wherever the chunks lie', () => {
  const samples = [-128, 0, 127];
  const format = formatChunk({ channels: 1, bits: 8 });
  const data = chunk('data', Buffer.from(samples.map((v) => v + 128)));
  const layouts = {
    'odd data last': [format, data],
    'odd data, then a chunk': [format, data, chunk('LIST', Buffer.from('INFOx'))],
    'odd chunks before': [chunk('junk', Buffer.from('abc')), format, chunk('LIST', Buffer.from('INFOx')), data],
    'data before format': [data, format],
  };
  for (const [name, chunks] of Object.entries(layouts)) {
    const track = readWav(fileOf(`${name}.wav`, riffBytes(chunks)));
    assert.deepEqual(track.channels, [Float32Array.from(samples, (v) => v / 128)], name);
  }
});

// What the other chunks claim costs nothing: a reader that parsed them would need far more
// than this heap.
test('reads a file whose other chunks claim huge contents, or are many, within a small heap', () => {
  const format = formatChunk({ channels: 1, bits: 16 });
  const data = chunk('data', Buffer.from([0, 64, 0, 192]));
  const claims = (id, at, bytes) => {
    const body = Buffer.alloc(bytes);
    body.writeUInt32LE(0xffffffff, at);
    return chunk(id, body);
  };
  const empty = Buffer.alloc(8 * 2 ** 20);
  for (let at = 0; at < empty.length; at += 8) empty.write('junk', at, 'latin1');
  const files = {
    'cue points.wav': [format, claims('cue ', 0, 4), data],
    'sample loops.wav': [format, claims('smpl', 28, 36), data],
    'a million empty chunks.wav': [format, empty, data],
  };
  const reader = `const t = require(${JSON.stringify(path.join(__dirname, '..', 'wav'))}).readWav(process.argv[1]);
    console.log(JSON.stringify(Array.from(t.channels[0])))`;
  for (const [name, chunks] of Object.entries(files)) {
    const run = spawnSync(process.execPath, ['--max-old-space-size=24', '-e', reader, fileOf(name, riffBytes(chunks))], { encoding: 'utf8' });
    assert.equal(run.status, 0, `${name}: ${run.stderr.slice(0, 300)}`);
    assert.deepEqual(JSON.parse(run.stdout), [0.5, -0.5], name);
  }
});

test('refuses what it cannot read, naming the file and the reason', () => {
  const second = wavBytes({ channels: [new Array(44100).fill(1000), new Array(44100).fill(-1000)] });
  const stereo = [[1, 2], [3, 4]];
  const bigEndian = Buffer.from(wavBytes({ channels: [[1, 2]] }));
  bigEndian.write('RIFX', 0, 'latin1');
  const format = (fields) => riffBytes([formatChunk(fields), chunk('data', Buffer.alloc(8))]);
  // A format chunk of `bytes` bytes, its fields cut there, then a data chunk.
  const shortFormat = (bytes, fields) => riffBytes([chunk('fmt ', formatChunk(fields).subarray(8, 8 + bytes)), chunk('data', Buffer.alloc(8))]);
  // A data chunk, then a format chunk claiming 16 bytes where the file holds 6.
  const formatPastTheEnd = riffBytes([chunk('data', Buffer.alloc(4)), chunk('fmt ', Buffer.alloc(6))]);
  formatPastTheEnd.writeUInt32LE(16, 12 + 12 + 4);
  // Two seconds at 1000 Hz, `value` 1.5 s into the second channel.
  const float = (value, bits = 32) => {
    const values = new Array(2000).fill(0.5);
    values[1500] = value;
    return wavBytes({ channels: [new Array(2000).fill(0.5), values], bits, float: true, sampleRate: 1000 });
  };
  // Ambisonic B-format: its sub-format GUID starts as plain PCM's does.
  const bFormat = wavBytes({ channels: [[1, 2], [3, 4], [5, 6], [7, 8]], extensible: true });
  Buffer.from('010000002107d3118644c8c1ca000000', 'hex').copy(bFormat, 44);
  const readable = '8/16/24/32-bit integer PCM and 32/64-bit float';
  const cases = [
    ['missing.wav', null, 'no such file'],
    ['text.wav', Buffer.from('these are words, not sound\n'), 'not a WAV file'],
    ['empty.wav', Buffer.alloc(0), 'not a WAV file'],
    ['head.wav', second.subarray(0, 1000), 'truncated: the file ends 0.0 s into its 1.0 s of audio'],
    ['half.wav', second.subarray(0, 44 + 88200), 'truncated: the file ends 0.5 s into its 1.0 s of audio'],
    ['header.wav', second.subarray(0, 30), 'truncated: the file ends inside its header'],
    ['alaw.wav', wavBytes({ channels: [[1, 2]], bits: 8, formatCode: 6 }),
      'unsupported format: format code 6 with 8-bit samples (readable: 8/16/24/32-bit integer PCM and 32/64-bit float)'],
    ['extensible-mulaw.wav', wavBytes({ channels: [[1, 2]], bits: 8, formatCode: 7, extensible: true }),
      'unsupported format: format code 7 with 8-bit samples (readable: 8/16/24/32-bit integer PCM and 32/64-bit float)'],
    ['16-bit-float.wav', wavBytes({ channels: [[1, 2]], bits: 16, formatCode: 3 }),
      'unsupported format: format code 3 with 16-bit samples (readable: 8/16/24/32-bit integer PCM and 32/64-bit float)'],
    ['no-rate.wav', wavBytes({ channels: [[1, 2]], sampleRate: 0 }), 'unsupported format: sample rate 0 Hz (readable: 1000 Hz and above)'],
    ['999-hz.wav', wavBytes({ channels: [[1, 2]], sampleRate: 999 }), 'unsupported format: sample rate 999 Hz (readable: 1000 Hz and above)'],
    ['no-channels.wav', format({ channels: 0, bits: 16 }), 'unsupported format: 0 channels (readable: 1 to 64)'],
    ['65-channels.wav', wavBytes({ channels: Array.from({ length: 65 }, () => [1, 2]) }), 'unsupported format: 65 channels (readable: 1 to 64)'],
    ['rifx.wav', bigEndian, 'unsupported format: RIFX container (readable: RIFF)'],
    ['14-byte-format.wav', shortFormat(14, { channels: 2, bits: 16 }), 'unsupported format: a 14-byte format chunk (at least 16 needed)'],
    ['18-byte-extensible.wav', shortFormat(18, { channels: 2, bits: 16, tag: 0xfffe }),
      'unsupported format: an extensible format chunk of 18 bytes (40 needed)'],
    ['format-past-the-end.wav', wavBytes({ channels: [[1, 2]] }).subarray(0, 30), 'truncated: the file ends inside its header'],
    ['format-runs-past-the-end.wav', formatPastTheEnd, 'truncated: the file ends inside its header'],
    ...[0, 3, 8].map((blockAlign) => [`block-align-${blockAlign}.wav`, format({ channels: 2, bits: 16, blockAlign }),
      `unsupported format: block align ${blockAlign} where 2 channels of 16-bit samples take 4 bytes`]),
    ['24-bit-in-4-byte-slots.wav', format({ channels: 2, bits: 24, blockAlign: 8 }),
      'unsupported format: block align 8 where 2 channels of 24-bit samples take 6 bytes'],
    ['nan.wav', float(NaN), 'a sample at 1.50 s is NaN or infinite'],
    ['infinity.wav', float(-Infinity), 'a sample at 1.50 s is NaN or infinite'],
    ['nan-64.wav', float(NaN, 64), 'a sample at 1.50 s is NaN or infinite'],
    ['infinity-64.wav', float(Infinity, 64), 'a sample at 1.50 s is NaN or infinite'],
    ...[1e39, -1e300].map((value) => [`${value}.wav`, float(value, 64), 'a sample at 1.50 s lies beyond the 32-bit float range (±3.4e38)']),
    ['b-format.wav', bFormat, `unsupported format: sub-format 00000001-0721-11d3-8644-c8c1ca000000 (readable: ${readable})`],
  ];
  for (const [name, bytes, reason] of cases) {
    const file = bytes ? fileOf(name, bytes) : pathOf(name);
    assert.throws(() => readWav(file), { name: 'FileRefused', message: `cannot read ${file}: ${reason}` }, name);
  }
  // Opening a FIFO waits for a writer: it must be refused before it is opened.
  const fifo = pathOf('fifo.wav');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
  const others = [[path.dirname(pathOf('x')), 'a folder, not a file'], ['/dev/zero', 'not a regular file'], [fifo, 'not a regular file']];
  for (const [file, reason] of others) {
    assert.throws(() => readWav(file), { name: 'FileRefused', message: `cannot read ${file}: ${reason}` }, file);
  }
});
