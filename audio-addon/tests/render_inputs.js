'use strict';
// Valid render arguments to vary one field at a time.

function source(overrides = {}) {
  return { channels: [new Float32Array(1000)], sampleRate: 44100, bpm: 120, beats: [], downbeats: [], ...overrides };
}

function selection(overrides = {}) {
  return {
    outgoingStart: 1, incomingStart: 0, duration: 4, beats: 8,
    outgoingBpm: 120, incomingBpm: 120, targetBpm: 120,
    outgoingTempoRatio: 1, incomingTempoRatio: 1, strategy: 'bass_swap',
    ...overrides,
  };
}

// The thrown error's code and message, or null when the call did not throw.
function thrown(call) {
  try {
    call();
  } catch (error) {
    return { code: error.code, message: error.message };
  }
  return null;
}

module.exports = { source, selection, thrown };
