'use strict';
// Loads the test-only build of quorvel_system_media: the same class plus
// fireRemoteCommand, remoteCommand and nowPlaying, which drive the stand-in system.
const path = require('node:path');

const dir = process.env.QUORVEL_ADDON_DIR || path.join(__dirname, '..', '..', 'build', 'addons');
const addon = require(path.join(dir, 'quorvel_system_media_test.node'));

const options = { displayName: 'Player', dbusName: 'player', desktopEntry: 'player' };

function track(fields = {}) {
  return { id: 'id1', title: 'Title', artist: 'Artist', artists: [], album: 'Album', thumbnail: '', ...fields };
}

function state(fields = {}) {
  return {
    isPlaying: true, canGoNext: true, canGoPrevious: false, canSeek: true, currentTime: 10,
    durationSeconds: 200, volume: 0.5, repeatMode: 'off', shuffleEnabled: false, ...fields,
  };
}

module.exports = { dir, addon, options, track, state };
