'use strict';
// The render result object, through renderPlannedTransition.
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const { source, selection } = require('./render_inputs');

const keys = [
  'rendered', 'rejected', 'channels', 'sampleRate', 'duration', 'beats', 'strategy', 'outgoingStart', 'incomingStart',
  'outgoingResume', 'incomingResume', 'outgoingTempoRatio', 'incomingTempoRatio', 'targetBpm', 'summary',
];

function tone(seconds, rate) {
  const samples = new Float32Array(Math.round(seconds * rate));
  for (let i = 0; i < samples.length; i += 1) samples[i] = 0.25 * Math.sin((2 * Math.PI * 220 * i) / rate);
  return samples;
}

function assertPlainProperties(result) {
  assert.deepEqual(Object.keys(result), keys);
  for (const key of keys) {
    const { writable, enumerable, configurable } = Object.getOwnPropertyDescriptor(result, key);
    assert.ok(writable && enumerable && configurable, key);
  }
}

test('a refused render resolves with rendered false and neutral numbers', async () => {
  const result = await addon.renderPlannedTransition(source(), source(), selection({ outgoingStart: NaN }), {});
  assertPlainProperties(result);
  assert.match(result.rejected, /^invalid selected transition: /);
  assert.deepEqual({ ...result, rejected: '' }, {
    rendered: false, rejected: '', channels: [], sampleRate: 0, duration: 0, beats: 0, strategy: '',
    outgoingStart: 0, incomingStart: 0, outgoingResume: 0, incomingResume: 0,
    outgoingTempoRatio: 1, incomingTempoRatio: 1, targetBpm: 0, summary: '',
  });
});

test('a rendered transition carries its PCM and the engine\'s 32-bit tempo', async () => {
  const rate = 44100;
  const bpm = 123.4;
  const track = () => source({ channels: [tone(10, rate)], sampleRate: rate, bpm });
  const duration = (8 * 60) / Math.fround(bpm);
  const selected = selection({
    outgoingStart: 2, duration, beats: 8, outgoingBpm: bpm, incomingBpm: bpm, targetBpm: bpm, strategy: 'equal_power_crossfade',
  });
  const result = await addon.renderPlannedTransition(track(), track(), selected, {});
  assertPlainProperties(result);
  assert.equal(result.rendered, true, result.rejected);
  assert.equal(result.rejected, '');
  assert.equal(result.channels.length, 1);
  assert.ok(result.channels[0] instanceof Float32Array);
  assert.ok(Math.abs(result.channels[0].length - duration * rate) <= 1);
  assert.equal(result.strategy, 'equal-power crossfade');
  assert.equal(result.sampleRate, rate);
  assert.equal(result.targetBpm, 123.40000152587890625);
});
