'use strict';

// A file the main job cannot use; the message names the file and says why.
class FileRefused extends Error {
  constructor(action, file, reason) {
    super(`cannot ${action} ${file}: ${reason}`);
    this.name = 'FileRefused';
  }
}

module.exports = { FileRefused };
