'use strict';
// Finds the chunks of a RIFF file that the caller names, reading chunk headers only: a
// chunk's body is skipped by its size, so that what a chunk claims to hold costs nothing.
// The headers are read through one small window, as a file may hold millions of tiny chunks.
const fs = require('node:fs');

const WINDOW_BYTES = 65536;

function readAt(fd, buffer, length, position) {
  let done = 0;
  while (done < length) {
    const read = fs.readSync(fd, buffer, done, length - done, position + done);
    if (read === 0) break;
    done += read;
  }
  return done;
}

const CONTAINERS = ['RIFF', 'RIFX', 'RF64'];
const code = (id) => Buffer.from(id, 'latin1').readUInt32LE(0);

// { container, riffSize, chunks: { id: { offset, size } } }: the first chunk of each
// wanted id, with the offset of its body; null when the file does not start as a WAVE file
// does. Only a little-endian RIFF file is walked; the walk ends once every wanted chunk is
// found, or at the end of the file.
function findChunks(fd, fileSize, wanted) {
  const window = Buffer.alloc(WINDOW_BYTES);
  let windowStart = 0;
  let windowLength = readAt(fd, window, WINDOW_BYTES, 0);
  if (windowLength < 12) return null;
  const container = window.toString('latin1', 0, 4);
  if (!CONTAINERS.includes(container) || window.toString('latin1', 8, 12) !== 'WAVE') return null;
  const riffSize = window.readUInt32LE(4);
  const chunks = {};
  const codes = wanted.map(code);
  let missing = container === 'RIFF' ? wanted.length : 0;
  for (let at = 12; missing > 0 && at + 8 <= fileSize;) {
    if (at + 8 > windowStart + windowLength) {
      windowStart = at;
      windowLength = readAt(fd, window, WINDOW_BYTES, at);
    }
    const index = codes.indexOf(window.readUInt32LE(at - windowStart));
    const size = window.readUInt32LE(at - windowStart + 4);
    if (index >= 0 && !chunks[wanted[index]]) {
      chunks[wanted[index]] = { offset: at + 8, size };
      missing -= 1;
    }
    // A chunk of odd size is followed by one byte of padding.
    at += 8 + size + (size % 2);
  }
  return { container, riffSize, chunks };
}

module.exports = { readAt, findChunks };
