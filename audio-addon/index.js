'use strict';
// Loads the built quorvel_audio addon (QUORVEL_ADDON_DIR overrides the build folder).
const path = require('node:path');

const dir = process.env.QUORVEL_ADDON_DIR || path.join(__dirname, '..', 'build', 'addons');
module.exports = require(path.join(dir, 'quorvel_audio.node'));
