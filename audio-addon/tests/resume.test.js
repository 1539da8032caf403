'use strict';
// Where the player resumes each track after a rendered transition.
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const { clickTrack } = require('./click_tracks');

const RATE = 44100;

test('an unstretched side resumes its start frame plus the buffer length on', async () => {
  const track = clickTrack({ rate: RATE });
  // 1.00001 s is 44100.441 frames: start and length round down, their sum up.
  const selected = {
    outgoingStart: 1.00001, incomingStart: 1.00001, duration: 7.5 + 0.441 / RATE, beats: 16,
    outgoingBpm: 128, incomingBpm: 128, targetBpm: 128,
    outgoingTempoRatio: 1, incomingTempoRatio: 1, strategy: 'equal_power_crossfade',
  };
  const result = await addon.renderPlannedTransition(track, track, selected, {});
  assert.equal(result.rendered, true, result.rejected);
  const frames = result.channels[0].length;
  assert.equal(frames, 330750);
  assert.equal(Math.round(result.incomingResume * RATE), 44100 + frames);
  assert.equal(Math.round(result.outgoingResume * RATE), 44100 + frames);
});
