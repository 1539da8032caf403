'use strict';
// Cover files for the stand-in, which reads only an image's header: a PNG
// header of a 64 x 64 image, in a file or behind a FIFO whose reads block
// until the test feeds it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

function pngHeader() {
  const header = Buffer.alloc(24);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(header, 0);
  header.write('IHDR', 12, 'latin1');
  header.writeUInt32BE(64, 16);
  header.writeUInt32BE(64, 20);
  return header;
}

const coverPath = () => path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'cover-')), 'cover.png');

function coverUrl() {
  const file = coverPath();
  fs.writeFileSync(file, pngHeader());
  return `file://${file}`;
}

// `feed()` gives the header to the loads blocked on the FIFO at that moment
// and tells whether there was one.
function blockingCover() {
  const fifo = coverPath();
  execFileSync('mkfifo', [fifo]);
  const feed = () => {
    let fd;
    try {
      fd = fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
    } catch (error) {
      if (error.code === 'ENXIO') return false;  // no reader waits
      throw error;
    }
    try {
      fs.writeSync(fd, pngHeader());
    } finally {
      fs.closeSync(fd);
    }
    return true;
  };
  return { url: `file://${fifo}`, feed };
}

module.exports = { coverUrl, blockingCover };
