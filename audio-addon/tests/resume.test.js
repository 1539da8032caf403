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

// Two tones as a function of a track's own seconds, sampled at its rate.
const tones = (phase) => (t) => 0.3 * Math.sin(2 * Math.PI * 220 * t + phase) + 0.2 * Math.sin(2 * Math.PI * 1100 * t + 2 * phase);
const toneTrack = (at, rate) => {
  const samples = new Float32Array(10 * rate);
  for (let i = 0; i < samples.length; i += 1) samples[i] = at(i / rate);
  return { channels: [samples], sampleRate: rate, bpm: 120, beats: [0.5], downbeats: [0.5] };
};

test('tracks at two rates: each side starts and resumes in its own track', async () => {
  const outgoingAt = tones(1);
  const incomingAt = tones(2);
  for (const [outgoingRate, incomingRate, outgoingTempoRatio, incomingTempoRatio] of [
    [44100, 48000, 1, 1], [48000, 44100, 1, 1], [44100, 48000, 1.02, 0.98], [48000, 44100, 0.97, 1.03],
  ]) {
    const label = `${outgoingRate} Hz x${outgoingTempoRatio} into ${incomingRate} Hz x${incomingTempoRatio}`;
    const selected = {
      outgoingStart: 3.2345, incomingStart: 1.1111, duration: 4, beats: 8,
      outgoingBpm: 120 / outgoingTempoRatio, incomingBpm: 120 / incomingTempoRatio, targetBpm: 120,
      outgoingTempoRatio, incomingTempoRatio, strategy: 'equal_power_crossfade',
    };
    const result = await addon.renderPlannedTransition(
      toneTrack(outgoingAt, outgoingRate), toneTrack(incomingAt, incomingRate), selected, {});
    assert.equal(result.rendered, true, result.rejected);
    const rate = result.sampleRate;
    assert.equal(rate, incomingRate, label);
    // Start and resume frames of each track at its own rate.
    const startOf = (seconds, own) => Math.round(seconds * own) / own;
    const resumeOf = (start, ratio, own) => startOf(start, own) + Math.round(4 * Math.fround(ratio) * own) / own;
    // A stretched incoming side may resume up to half a period of 40 Hz off, where its seam is cleanest.
    assert.ok(Math.abs(result.outgoingResume - resumeOf(3.2345, outgoingTempoRatio, outgoingRate)) <= 1e-9, label);
    assert.ok(Math.abs(result.incomingResume - resumeOf(1.1111, incomingTempoRatio, incomingRate)) <= (incomingTempoRatio === 1 ? 1e-9 : 0.0125), label);
    // The buffer goes on from the outgoing track at its start and into the
    // incoming track at its resume: 0.2 ms at each end, where the splice
    // fades hold a stretched side to its track.
    const buffer = result.channels[0];
    const n = buffer.length;
    const outgoingFrom = startOf(3.2345, outgoingRate);
    let largest = 0;
    for (let i = 0; i < rate / 5000; i += 1) {
      largest = Math.max(largest, Math.abs(buffer[i] - outgoingAt(outgoingFrom + i / rate)));
      largest = Math.max(largest, Math.abs(buffer[n - 1 - i] - incomingAt(result.incomingResume - (i + 1) / rate)));
    }
    assert.ok(largest < 0.003, `${label}: ${largest}`);
  }
});
