'use strict';
// renderTransition: engine failures resolve, searched renders, options and
// the beat-matching of both sides.
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const { clickTrack, sine, toneEnvelope, clickOnsets, power } = require('./click_tracks');

const keys = [
  'rendered', 'rejected', 'channels', 'sampleRate', 'duration', 'beats', 'strategy', 'outgoingStart', 'incomingStart',
  'outgoingResume', 'incomingResume', 'outgoingTempoRatio', 'incomingTempoRatio', 'targetBpm', 'summary',
];

const refused = (rejected) => ({
  rendered: false, rejected, channels: [], sampleRate: 0, duration: 0, beats: 0, strategy: '',
  outgoingStart: 0, incomingStart: 0, outgoingResume: 0, incomingResume: 0,
  outgoingTempoRatio: 1, incomingTempoRatio: 1, targetBpm: 0, summary: '',
});

const render = (outgoing = {}, incoming = {}, options = {}) =>
  addon.renderTransition(clickTrack(outgoing), clickTrack({ hz: 2500, ...incoming }), options);

test('engine failures resolve with rendered false and the error text', async () => {
  const track = clickTrack();
  const cases = [
    [clickTrack({ channels: 2 }), clickTrack({ channels: 3 }), {},
      'channel count mismatch: outgoing has 2, incoming has 3, and neither is mono'],
    [{ ...track, beats: [1.0, 0.5] }, track, {}, 'invalid beat analysis: beats must be strictly increasing, but [1] = 0.5 follows 1'],
    [track, { ...track, bpm: 0 }, {}, 'invalid beat analysis: bpm must be finite and positive, got 0'],
    [track, track, { outgoing: { startEarliest: 30, startLatest: 10.5 } },
      'unsupported configuration: outgoing start window ends before it begins: 30..=10.5'],
    [track, track, { beatLengths: [5] }, 'no viable transition found: no transition fits: 120 combinations were rejected '
      + 'for a 10.0s outgoing track and a 10.0s incoming track, with beat lengths [5]'],
  ];
  for (const [outgoing, incoming, options, rejected] of cases) {
    const result = await addon.renderTransition(outgoing, incoming, options);
    assert.deepEqual(Object.keys(result), keys);
    assert.deepEqual(result, refused(rejected), rejected);
  }
});

test('the options argument is looked up without a check', async () => {
  assert.throws(() => addon.renderTransition(clickTrack(), clickTrack()), TypeError);
  assert.throws(() => addon.renderTransition(clickTrack(), clickTrack(), null), TypeError);
  assert.equal((await render({}, {}, {})).rendered, true);
});

test('a searched render: exact length, fields and summary', async () => {
  for (const diagnostics of [false, true]) {
    const result = await render({}, {}, { diagnostics });
    assert.deepEqual(Object.keys(result), keys);
    assert.equal(result.rendered, true, result.rejected);
    assert.equal(result.rejected, '');
    assert.equal(result.sampleRate, 8000);
    assert.equal(result.channels.length, 1);
    assert.equal(result.channels[0].length, Math.round(result.duration * result.sampleRate));
    assert.equal(result.duration, (result.beats * 60) / result.targetBpm);
    assert.equal(result.strategy, 'filtered blend');
    assert.equal(result.outgoingResume, result.outgoingStart + result.duration);
    assert.equal(result.incomingResume, result.incomingStart + result.duration);
    const fixed = (value, digits) => value.toFixed(digits);
    const lines = [
      `Selected ${result.beats}-beat transition`, '',
      `Outgoing start: ${fixed(result.outgoingStart, 2)}s`,
      `Incoming start: ${fixed(result.incomingStart, 2)}s`,
      `Duration: ${fixed(result.duration, 2)}s`,
      'Tempo: 128.0 -> 128.0 BPM (+0.0%)',
      'Strategy: filtered blend', '',
    ];
    if (!diagnostics) {
      assert.equal(result.summary, lines.join('\n'));
      continue;
    }
    assert.ok(result.summary.startsWith(`${lines.join('\n')}\n`), result.summary);
    const scores = result.summary.slice(lines.join('\n').length + 1).split('\n');
    assert.deepEqual(scores.map((line) => line.slice(0, 24)), [
      'tempo compatibility:    ', 'phrase alignment:       ', 'spectral compatibility: ',
      'loudness compatibility: ', 'total:                  ', '',
    ]);
    for (const line of scores.slice(0, 5)) assert.match(line.slice(24), /^\d+\.\d\d$/);
  }
});

test('stereo 44100 Hz with mono 48000 Hz renders stereo at 48000 Hz', async () => {
  const result = await render({ channels: 2, rate: 44100 }, { rate: 48000 });
  assert.equal(result.rendered, true, result.rejected);
  assert.equal(result.sampleRate, 48000);
  assert.equal(result.channels.length, 2);
  for (const channel of result.channels) assert.equal(channel.length, Math.round(result.duration * 48000));
});

test('options that constrain nothing give the same render', async () => {
  const baseline = await render();
  for (const options of [{ beatLengths: [] }, { outgoing: { startEarliest: 5 } }, { incoming: { endLatest: 3 } }, { diagnostics: false }]) {
    assert.deepEqual(await render({}, {}, options), baseline, JSON.stringify(options));
  }
  assert.equal((await render({}, {}, { beatLengths: [8] })).beats, 8);
});

test('a stretched render resumes each side where its source was consumed', async () => {
  const result = await render({ bpm: 124 }, { bpm: 128 });
  assert.equal(result.rendered, true, result.rejected);
  assert.equal(result.outgoingTempoRatio, Math.fround(128 / 124));
  assert.equal(result.summary.split('\n')[5], 'Tempo: 124.0 -> 128.0 BPM (+3.2%)');
  assert.ok(Math.abs(result.outgoingResume - (result.outgoingStart + result.outgoingTempoRatio * result.duration)) < 1 / 8000);
  assert.equal(result.incomingResume, result.incomingStart + result.duration);
});

test('the duck curve spans the outgoing slice; the transition takes its part', async () => {
  // A steady tone into silence: the outgoing low-pass is all there is to hear.
  const outgoing = { ...clickTrack(), channels: [sine({ hz: 1000 })] };
  const incoming = { ...clickTrack(), channels: [new Float32Array(80000)] };
  const duck = (duckCurve) => addon.renderTransition(outgoing, incoming, { duckCurve });
  const held = await duck([0]);
  const followed = await duck([1]);
  assert.equal(held.strategy, 'filtered blend');
  const from = held.outgoingStart / 10;
  const to = (held.outgoingStart + held.duration) / 10;
  // 40 values with one step of slack around the window, so that every
  // sample taken inside it sees only the inner values.
  const curve = (inside, outside) => Array.from({ length: 40 }, (_, i) => (i / 39 >= from - 1 / 39 && i / 39 <= to + 1 / 39 ? inside : outside));
  assert.deepEqual(await duck(curve(0, 1)), held);
  assert.deepEqual(await duck(curve(1, 0)), followed);
  // Held open, the low-pass leaves the tone in the late part.
  const late = (result) => power(result.channels[0], 8000, 0.8 * result.duration, 0.95 * result.duration);
  assert.ok(late(held) > 3 * late(followed), `${late(held)} vs ${late(followed)}`);
});

test('clicks of both sides coincide in a beat-matched overlap', async () => {
  const rate = 44100;
  const result = await addon.renderTransition(
    clickTrack({ bpm: 124, seconds: 20, rate }), clickTrack({ bpm: 128, seconds: 20, rate, hz: 2500 }), {});
  assert.equal(result.rendered, true, result.rejected);
  assert.notEqual(result.outgoingTempoRatio, 1);
  const period = 60 / result.targetBpm;
  const outgoing = clickOnsets(toneEnvelope(result.channels[0], rate, 1000), rate, period);
  const incoming = clickOnsets(toneEnvelope(result.channels[0], rate, 2500), rate, period);
  const offsets = outgoing
    .map((t) => incoming.reduce((best, u) => (Math.abs(u - t) < Math.abs(best) ? u - t : best), Infinity))
    .filter((offset) => Math.abs(offset) < period / 4);
  assert.ok(offsets.length >= 6, `${offsets.length} shared beats`);
  for (const offset of offsets) assert.ok(Math.abs(offset) < 0.003, `clicks ${(offset * 1000).toFixed(2)} ms apart`);
});
