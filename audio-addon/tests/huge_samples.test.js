'use strict';
// A finite sample beyond 2^20 (+120 dBFS) is played at 2^20, which the
// engine's float arithmetic carries: every call that reads samples gives
// exactly what that bound there gives, finite, and a render stays under full
// scale.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');

const addon = require('..');
const signals = require('./signals');
const { clickTrack } = require('./click_tracks');
const { plannedRender } = require('./huge_sample_render');

const BOUND = 2 ** 20;
const FLOAT_MAX = 3.4028234663852886e38;
const hugeValues = [1e20, FLOAT_MAX];

const rate = 44100;

const calls = {
  analyze: (value) => {
    const samples = signals.clickTrack({ bpm: 124, seconds: 30, sampleRate: rate });
    samples[10 * rate] = value;
    return addon.analyze(samples, rate, 30);
  },
  beatSpectrogram: (value) => {
    const samples = signals.clickTrack({ bpm: 124, seconds: 5, sampleRate: 22050 });
    samples[22050] = value;
    return addon.beatSpectrogram(samples, 22050);
  },
  vocalSpectrogram: (value) => {
    const left = signals.clickTrack({ bpm: 124, seconds: 3, sampleRate: rate });
    const right = left.map((x) => 0.5 * x);
    // Negative values are held at minus the bound.
    left[rate] = value;
    right[rate] = -value;
    return addon.vocalSpectrogram([left, right], rate);
  },
  renderTransition: (value) => {
    const outgoing = clickTrack({ seconds: 40, rate: 8000, bpm: 120, hz: 1000 });
    const incoming = clickTrack({ seconds: 40, rate: 8000, bpm: 120, hz: 600 });
    outgoing.channels[0][9 * 8000] = value;
    incoming.channels[0][8000] = value;
    return addon.renderTransition(outgoing, incoming, {});
  },
  // A stretch alone, then with the filters of the other strategies.
  ...Object.fromEntries(['beatmatched_crossfade', 'bass_swap', 'filtered_blend']
    .map((strategy) => [`renderPlannedTransition, ${strategy}`, (value) => plannedRender(strategy, value)])),
};

// Every number in a result, typed arrays and nested objects included.
function* numbersOf(value) {
  if (typeof value === 'number') yield value;
  else if (ArrayBuffer.isView(value)) yield* value;
  else if (value && typeof value === 'object') for (const field of Object.values(value)) yield* numbersOf(field);
}

test('a huge sample gives what the bound there gives, finite, through every export', async () => {
  for (const [name, call] of Object.entries(calls)) {
    const bounded = await call(BOUND);
    assert.ok([...numbersOf(bounded)].every(Number.isFinite), `${name}: a number is not finite`);
    if ('rendered' in bounded) {
      assert.ok(bounded.rendered, `${name}: ${bounded.rejected}`);
      for (const channel of bounded.channels) assert.ok(channel.every((x) => Math.abs(x) <= 1), `${name}: past full scale`);
    }
    for (const value of hugeValues) assert.deepEqual(await call(value), bounded, `${name}, ${value}`);
  }
});

// The stretcher logs a line for each frame it finds NaN in.
test('a render around the largest float logs nothing', () => {
  const script = `require(${JSON.stringify(require.resolve('./huge_sample_render'))}).plannedRender('bass_swap', ${FLOAT_MAX})
    .then((result) => console.log(result.channels.every((c) => c.every(Number.isFinite))));`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(run.stderr, '');
  assert.equal(run.stdout, 'true\n');
});
