'use strict';
// Where the mix goes. It is written to a temporary file beside the target and renamed over
// it only once complete, so that a failed write leaves the previous file as it was; and the
// output is checked before any work, so that a bad one costs no analysis.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { FileRefused } = require('./file_refused');

const REASONS = {
  ENOENT: 'no such folder',
  ENOTDIR: 'no such folder',
  EACCES: 'permission denied',
  EPERM: 'permission denied',
  EROFS: 'read-only file system',
  ENOSPC: 'no space left on the device',
  EDQUOT: 'disk quota exceeded',
  EFBIG: 'larger than the file-size limit',
};

function statOf(file) {
  try {
    return fs.statSync(file);
  } catch {
    return null;
  }
}

function refused(file, error) {
  if (!error.code) return error;
  return new FileRefused('write', file, REASONS[error.code] || error.message);
}

// A link is followed, so that the file it points to is replaced and the link stays.
function targetOf(file) {
  try {
    return fs.realpathSync(file);
  } catch {
    return path.resolve(file);
  }
}

function temporaryBeside(target) {
  const tag = `${process.pid}-${crypto.randomBytes(4).toString('hex')}`;
  return path.join(path.dirname(target), `.${path.basename(target)}.${tag}.part`);
}

// Writes the file through `write(fd)`, all or nothing.
function replaceFile(file, write) {
  const target = targetOf(file);
  const temporary = temporaryBeside(target);
  const previous = statOf(target);
  let fd;
  try {
    fd = fs.openSync(temporary, 'wx');
    if (previous) fs.fchmodSync(fd, previous.mode & 0o7777);
    write(fd);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = undefined;
    fs.renameSync(temporary, target);
  } catch (error) {
    if (fd !== undefined) fs.closeSync(fd);
    fs.rmSync(temporary, { force: true });
    throw refused(file, error);
  }
}

// Refuses an output that is one of the inputs (the same file under any name) or that
// cannot be created where it is.
function checkOutput(file, inputs) {
  const existing = statOf(file);
  if (existing?.isDirectory()) throw new FileRefused('write', file, 'a folder, not a file');
  if (existing && !existing.isFile()) throw new FileRefused('write', file, 'not a regular file');
  const input = existing && inputs.find((name) => {
    const stat = statOf(name);
    return stat && stat.dev === existing.dev && stat.ino === existing.ino;
  });
  if (input) throw new FileRefused('write', file, `the mix would replace its input ${input}`);
  const temporary = temporaryBeside(targetOf(file));
  try {
    fs.closeSync(fs.openSync(temporary, 'wx'));
    fs.unlinkSync(temporary);
  } catch (error) {
    throw refused(file, error);
  }
}

module.exports = { checkOutput, replaceFile };
