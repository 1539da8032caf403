'use strict';

// A file the main job cannot use; the message names the file and says why.
class FileRefused extends Error {
  constructor(action, file, reason) {
    super(`cannot ${action} ${file}: ${reason}`);
    this.name = 'FileRefused';
  }
}

// A name that cannot stand for a file: empty, or naming a folder (a last component of
// '', '.' or '..', as in `a.wav/`).
function refuseNonFileName(action, name) {
  if (name === '') throw new FileRefused(action, "''", 'an empty name');
  if (['', '.', '..'].includes(name.split('/').pop())) throw new FileRefused(action, name, 'a folder name, not a file name');
}

module.exports = { FileRefused, refuseNonFileName };
