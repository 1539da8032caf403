'use strict';
// Cover files for the stand-in, which reads only an image's header: a PNG
// header of a square image (64 x 64 unless said), in a file or behind a FIFO
// whose reads block until the test feeds it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

function pngHeader(side) {
  const header = Buffer.alloc(24);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(header, 0);
  header.write('IHDR', 12, 'latin1');
  header.writeUInt32BE(side, 16);
  header.writeUInt32BE(side, 20);
  return header;
}

const coverPath = () => path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'cover-')), 'cover.png');

function coverUrl(side = 64) {
  const file = coverPath();
  fs.writeFileSync(file, pngHeader(side));
  return `file://${file}`;
}

// `readStarted()` tells whether a load opens the FIFO within a few seconds;
// that load then blocks in its read until fed. `feed()` gives the header to
// the loads blocked on the FIFO at that moment and tells whether there was one.
function blockingCover(side = 64) {
  const fifo = coverPath();
  execFileSync('mkfifo', [fifo]);
  // Opening the writing end succeeds only while a load has the FIFO open.
  const openWriter = () => {
    try {
      return fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
    } catch (error) {
      if (error.code === 'ENXIO') return null;
      throw error;
    }
  };
  let writer = null;  // held open from readStarted() to feed()
  const readStarted = async () => {
    for (let attempt = 0; attempt < 1000 && (writer ??= openWriter()) === null; attempt += 1) {
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    return writer !== null;
  };
  const feed = () => {
    const fd = writer ?? openWriter();
    writer = null;
    if (fd === null) return false;
    try {
      fs.writeSync(fd, pngHeader(side));
    } finally {
      fs.closeSync(fd);
    }
    return true;
  };
  return { url: `file://${fifo}`, readStarted, feed };
}

module.exports = { coverUrl, blockingCover };
