'use strict';
// Where the mix goes. The name is resolved once, the way the file system resolves it, and
// that one target is both checked before any work and written: to a temporary file beside
// it, renamed over it only once complete, so that a failed or interrupted write leaves the
// previous file as it was.
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { FileRefused, refuseNonFileName } = require('./file_refused');

const REASONS = {
  ENOENT: 'no such folder',
  ENOTDIR: 'no such folder',
  EISDIR: 'a folder, not a file',
  EACCES: 'permission denied',
  EPERM: 'permission denied',
  EROFS: 'read-only file system',
  ENOSPC: 'no space left on the device',
  EDQUOT: 'disk quota exceeded',
  EFBIG: 'larger than the file-size limit',
  ENAMETOOLONG: 'name too long',
  ELOOP: 'a loop of links',
};
// The longest file name, in bytes, that Linux file systems take.
const NAME_MAX = 255;
// The signals that end the job during the write (Ctrl-C, kill, a closed terminal,
// Ctrl-\): the temporary file goes with it. SIGKILL cannot be caught: see replaceFile.
const SIGNALS = ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGQUIT'];

function refused(name, error, reasons = {}) {
  if (!error.code) return error;
  return new FileRefused('write', name, reasons[error.code] || REASONS[error.code] || error.message);
}

// `step()`, a file-system error of it refused in the output's name.
function attempt(name, step, reasons) {
  try {
    return step();
  } catch (error) {
    throw refused(name, error, reasons);
  }
}

// The file `name` stands for: the real path of its folder, then its last component,
// followed when it is a link, so that the file it points to is replaced and the link stays.
// A link to nothing is refused, as cp refuses to write through one.
function targetOf(name) {
  refuseNonFileName('write', name);
  const last = name.split('/').pop();
  const target = path.join(attempt(name, () => fs.realpathSync.native(path.dirname(name))), last);
  if (!attempt(name, () => fs.lstatSync(target, { throwIfNoEntry: false }))?.isSymbolicLink()) return target;
  return attempt(name, () => fs.realpathSync.native(target), { ENOENT: 'a link to a file that does not exist' });
}

// A hidden name beside the target, of this write alone, cut to the longest name allowed.
function temporaryBeside(target) {
  const tag = `.${process.pid}-${crypto.randomBytes(4).toString('hex')}.part`;
  const base = [...path.basename(target)];
  while (Buffer.byteLength(`.${base.join('')}${tag}`) > NAME_MAX) base.pop();
  return path.join(path.dirname(target), `.${base.join('')}${tag}`);
}

function statOf(file) {
  try {
    return fs.statSync(file);
  } catch {
    return null;
  }
}

// The output { name, target }, refused when the target is one of the inputs (the same
// file under any name), is not a file the job may replace, or cannot be created where it is.
function checkOutput(name, inputs) {
  const target = targetOf(name);
  const existing = attempt(name, () => fs.statSync(target, { throwIfNoEntry: false }));
  if (existing?.isDirectory()) throw new FileRefused('write', name, 'a folder, not a file');
  if (existing && !existing.isFile()) throw new FileRefused('write', name, 'not a regular file');
  const input = existing && inputs.find((file) => {
    const stat = statOf(file);
    return stat && stat.dev === existing.dev && stat.ino === existing.ino;
  });
  if (input) throw new FileRefused('write', name, `the mix would replace its input ${input}`);
  if (existing) {
    // The replacement is a new file: only root can hand it back to another owner.
    const uid = process.getuid();
    if (uid !== 0 && existing.uid !== uid) throw new FileRefused('write', name, 'permission denied');
    attempt(name, () => fs.accessSync(target, fs.constants.W_OK));
  }
  const temporary = temporaryBeside(target);
  attempt(name, () => {
    fs.closeSync(fs.openSync(temporary, 'wx'));
    fs.unlinkSync(temporary);
  });
  return { name, target };
}

const fsync = (fd) => new Promise((resolve, reject) => fs.fsync(fd, (error) => (error ? reject(error) : resolve())));

// The rename is part of the folder, which needs a flush of its own to survive a power loss.
// It comes after the mix has replaced the target, so it fails no write: a folder the user
// may write in but not read (mode 0300) cannot even be opened for it.
function syncFolder(folder) {
  let fd;
  try {
    fd = fs.openSync(folder, 'r');
    fs.fsyncSync(fd);
  } catch {
    // The mix is in place; only its survival of a power loss is left to the system.
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// Writes the output of checkOutput through `await write(fd)`, all or nothing, keeping the
// previous file's mode, and its owner where the job may set one (as root). SIGINT, SIGTERM,
// SIGHUP or SIGQUIT during the write removes the temporary file and ends the job as the
// signal would. A job killed outright (SIGKILL, a power loss) leaves its temporary file,
// and the previous file as it was: no later job removes it, as none can be sure that
// the job that named it (by its process id) has ended, on this machine or another that
// shares the folder.
async function replaceFile({ name, target }, write) {
  const temporary = temporaryBeside(target);
  const onSignal = (signal) => {
    fs.rmSync(temporary, { force: true });
    process.exit(128 + os.constants.signals[signal]);
  };
  SIGNALS.forEach((signal) => process.on(signal, onSignal));
  let fd;
  try {
    const previous = statOf(target);
    fd = fs.openSync(temporary, 'wx');
    if (previous) {
      if (process.getuid() === 0) fs.fchownSync(fd, previous.uid, previous.gid);
      fs.fchmodSync(fd, previous.mode & 0o7777);
    }
    await write(fd);
    await fsync(fd);
    fs.closeSync(fd);
    fd = undefined;
    fs.renameSync(temporary, target);
    syncFolder(path.dirname(target));
  } catch (error) {
    if (fd !== undefined) fs.closeSync(fd);
    fs.rmSync(temporary, { force: true });
    throw refused(name, error);
  } finally {
    SIGNALS.forEach((signal) => process.off(signal, onSignal));
  }
}

module.exports = { checkOutput, replaceFile };
