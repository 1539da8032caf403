'use strict';
// renderPlannedTransition: the strategy check, the selection checks in
// order, and the fields that reshape the chosen transition.
const { execFile } = require('node:child_process');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require('..');
const { clickTrack, sine, power } = require('./click_tracks');
const { thrown } = require('./render_inputs');

// 16 beats at 128 BPM last 7.5 s; the slices are 10 s long.
const chosen = (overrides = {}) => ({
  outgoingStart: 1, incomingStart: 0, duration: 7.5, beats: 16,
  outgoingBpm: 128, incomingBpm: 128, targetBpm: 128,
  outgoingTempoRatio: 1, incomingTempoRatio: 1, strategy: 'equal_power_crossfade',
  ...overrides,
});

const render = (selected, options = {}, outgoing = clickTrack(), incoming = clickTrack({ hz: 2500 })) =>
  addon.renderPlannedTransition(outgoing, incoming, selected, options);

test('the strategy name is checked before the sources', () => {
  const empty = { ...clickTrack(), channels: [] };
  const attempt = (strategy) => thrown(() => addon.renderPlannedTransition(empty, empty, chosen({ strategy }), {}));
  assert.deepEqual(attempt('Bass_Swap'), { code: 'InvalidArg', message: "unknown transition strategy 'Bass_Swap'" });
  assert.deepEqual(attempt('bass_swap'), { code: 'InvalidArg', message: 'outgoing PCM has no channels' });
});

test('selection checks, in order, with their texts', async () => {
  const rate = 48000;
  const track = clickTrack({ rate });
  // A selection that passes a check fails a later one, so nothing renders.
  const cases = [
    [{ outgoingStart: NaN }, 'times must be finite'],
    [{ duration: Infinity, incomingStart: -1 }, 'times must be finite'],
    [{ incomingStart: -1, duration: 1 }, 'source starts must be non-negative'],
    [{ outgoingStart: -0, incomingStart: 5 }, 'incoming window ends at 12.500000s beyond 10.000000s of audio'],
    [{ duration: 1.0, beats: 0 }, 'duration 1.000s is below the 1.500s minimum'],
    [{ beats: 0, targetBpm: NaN }, 'beat count must be non-zero'],
    [{ targetBpm: 1e39, incomingBpm: 0 }, 'tempo and pitch fields must be finite'],
    [{ incomingPitchSemitones: NaN }, 'tempo and pitch fields must be finite'],
    [{ incomingBpm: 0, outgoingTempoRatio: 0 }, 'BPM fields must be positive'],
    [{ outgoingTempoRatio: -1 }, 'tempo ratios must be positive'],
    [{ outgoingTempoRatio: 1.05 }, 'tempo ratio deviation 0.0500 exceeds the transparent limit 0.0400'],
    [{ incomingTempoRatio: 1.0401 }, 'tempo ratio deviation 0.0401 exceeds the transparent limit 0.0400'],
    [{ outgoingTempoRatio: 1.04, incomingTempoRatio: 0.96, outgoingStart: 5 },
      'outgoing window ends at 12.800000s beyond 10.000000s of audio'],
    [{ duration: 7.5001 }, 'duration 7.500100s does not match 16 beats at 128.000 BPM (7.500000s)'],
    [{ duration: 7.50002, outgoingStart: 5 }, 'outgoing window ends at 12.500020s beyond 10.000000s of audio'],
    // Half a sample period past the end of the slice still fits.
    [{ outgoingStart: 2.5 + 0.5 / rate, incomingStart: 2.6 }, 'incoming window ends at 10.100000s beyond 10.000000s of audio'],
  ];
  for (const [overrides, text] of cases) {
    const result = await render(chosen(overrides), {}, track, track);
    assert.equal(result.rejected, `invalid selected transition: ${text}`, text);
    assert.equal(result.rendered, false);
  }
  const mismatch = await render(chosen({ outgoingStart: NaN }), {}, clickTrack({ channels: 2 }), clickTrack({ channels: 3 }));
  assert.equal(mismatch.rejected, 'channel count mismatch: outgoing has 2, incoming has 3, and neither is mono');
});

test('every strategy renders the selection as given', async () => {
  const names = {
    equal_power_crossfade: 'equal-power crossfade', beatmatched_crossfade: 'beatmatched crossfade',
    bass_swap: 'bass swap', filtered_blend: 'filtered blend', short_fade: 'short fade',
  };
  for (const [strategy, name] of Object.entries(names)) {
    const result = await render(chosen({ strategy }));
    assert.equal(result.rendered, true, result.rejected);
    assert.equal(result.strategy, name);
    assert.equal(result.channels[0].length, 7.5 * 8000);
    assert.equal(result.outgoingResume, 8.5);
    assert.equal(result.incomingResume, 7.5);
    assert.equal(result.summary, [
      'Selected 16-beat transition', '', 'Outgoing start: 1.00s', 'Incoming start: 0.00s', 'Duration: 7.50s',
      'Tempo: 128.0 -> 128.0 BPM (+0.0%)', `Strategy: ${name}`, '',
    ].join('\n'));
  }
});

test('fields that do not apply change nothing', async () => {
  const cases = [
    ['equal_power_crossfade', { handoffFraction: 0.3, bedPosition: 7 }, {}],
    ['equal_power_crossfade', { bassSwapFraction: 0.2 }, {}],
    ['beatmatched_crossfade', {}, { duckCurve: [0, 0.5] }],
    ['filtered_blend', { filterSweep: 1 }, {}],
    ['filtered_blend', { filterSweep: NaN }, {}],
  ];
  for (const [strategy, fields, options] of cases) {
    const baseline = await render(chosen({ strategy }));
    assert.deepEqual(await render(chosen({ strategy, ...fields }), options), baseline, JSON.stringify({ strategy, fields, options }));
  }
  // The planned render never builds a beat grid.
  const unordered = { ...clickTrack(), beats: [1, 0.5], bpm: 0 };
  assert.deepEqual(await render(chosen(), {}, unordered), await render(chosen()));
});

test('reshapings that come to the same curves render the same', async () => {
  const pairs = [
    ['bass_swap', [{ bassSwapFraction: 0.01 }, {}], [{ bassSwapFraction: 0.05 }, {}]],
    ['bass_swap', [{ bassSwapFraction: 0.99 }, {}], [{ bassSwapFraction: 0.95 }, {}]],
    ['filtered_blend', [{}, { duckCurve: [0.2] }], [{}, { duckCurve: [0.2, 0.2, 0.2] }]],
    ['filtered_blend', [{}, { duckCurve: [-3] }], [{}, { duckCurve: [0] }]],
    ['filtered_blend', [{}, { duckCurve: [NaN] }], [{}, { duckCurve: [1] }]],
    ['filtered_blend', [{}, { duckCurve: [Infinity, 2] }], [{}, { duckCurve: [1] }]],
    // Without its low-pass the outgoing side has nothing left to duck.
    ['filtered_blend', [{ filterSweep: -0 }, { duckCurve: [0.3] }], [{ filterSweep: 0 }, {}]],
  ];
  for (const [strategy, [fieldsA, optionsA], [fieldsB, optionsB]] of pairs) {
    const a = await render(chosen({ strategy, ...fieldsA }), optionsA);
    const b = await render(chosen({ strategy, ...fieldsB }), optionsB);
    assert.equal(a.rendered, true, a.rejected);
    assert.deepEqual(a, b, JSON.stringify([strategy, fieldsA, optionsA, fieldsB, optionsB]));
  }
});

test('the outgoing filters follow bassSwapFraction, filterSweep and the duck curve', async () => {
  const silence = { ...clickTrack(), channels: [new Float32Array(80000)] };
  const outgoingOnly = (tone, strategy, fields = {}, options = {}) =>
    render(chosen({ strategy, ...fields }), options, { ...clickTrack(), channels: [sine({ hz: tone })] }, silence);
  const level = (result, from, to) => power(result.channels[0], 8000, from * 7.5, to * 7.5);
  // The bass of the outgoing side is cut within 0.05 of the fraction.
  const early = await outgoingOnly(60, 'bass_swap', { bassSwapFraction: 0.2 });
  const late = await outgoingOnly(60, 'bass_swap', { bassSwapFraction: 0.8 });
  assert.ok(level(late, 0.3, 0.7) > 5 * level(early, 0.3, 0.7));
  assert.ok(Math.abs(level(late, 0, 0.1) / level(early, 0, 0.1) - 1) < 0.01);
  // Without its low-pass sweep, or with the sweep held, the tone stays.
  const swept = await outgoingOnly(1000, 'filtered_blend');
  for (const [fields, options] of [[{ filterSweep: 0 }, {}], [{}, { duckCurve: [0] }]]) {
    const open = await outgoingOnly(1000, 'filtered_blend', fields, options);
    assert.ok(level(open, 0.8, 0.95) > 3 * level(swept, 0.8, 0.95), JSON.stringify([fields, options]));
  }
});

test('pitch shifts are used as given', async () => {
  const silence = { ...clickTrack(), channels: [new Float32Array(80000)] };
  const crossings = (samples) => samples.slice(0, 16000).reduce((n, x, i, all) => n + (i > 0 && all[i - 1] < 0 && x >= 0), 0);
  for (const [outgoingPitchSemitones, hz] of [[undefined, 440], [12, 880]]) {
    const result = await render(chosen({ outgoingPitchSemitones }), {}, { ...clickTrack(), channels: [sine({ hz: 440 })] }, silence);
    assert.equal(result.rendered, true, result.rejected);
    assert.ok(Math.abs(crossings(result.channels[0]) / 2 - hz) < 5, `${crossings(result.channels[0]) / 2} Hz`);
  }
});

// In a child process, whose stderr is the one a library would write to: at
// rates outside the stretcher library's range, stretched or not, nothing is
// logged.
test('renders at 4 kHz and 384 kHz leave stderr empty', { timeout: 60000 }, async () => {
  const script = `
    const addon = require(${JSON.stringify(path.join(__dirname, '..'))});
    const { clickTrack } = require(${JSON.stringify(path.join(__dirname, 'click_tracks'))});
    (async () => {
      const rendered = [];
      for (const rate of [4000, 384000]) {
        for (const outgoingBpm of [128, 124]) {
          const track = clickTrack({ rate, seconds: 3 });
          const result = await addon.renderPlannedTransition(track, track, {
            outgoingStart: 0.5, incomingStart: 0, duration: 1.875, beats: 4,
            outgoingBpm, incomingBpm: 128, targetBpm: 128,
            outgoingTempoRatio: 128 / outgoingBpm, incomingTempoRatio: 1, strategy: 'equal_power_crossfade',
          }, {});
          rendered.push(result.rendered);
        }
      }
      process.stdout.write(JSON.stringify(rendered));
    })();`;
  const { stdout, stderr } = await new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', script], (error, out, err) => (error ? reject(error) : resolve({ stdout: out, stderr: err })));
  });
  assert.equal(stderr, '');
  assert.deepEqual(JSON.parse(stdout), [true, true, true, true]);
});

test('one NaN or infinite sample in a source renders as silence', async () => {
  const rate = 8000;
  // Sides 3.5 dB apart, so that the loudness match turns one down.
  const track = (hz, level) => ({ ...clickTrack({ rate }), channels: [sine({ rate, hz, level })] });
  const selected = chosen({ strategy: 'bass_swap', outgoingTempoRatio: 1.02, outgoingBpm: 128 / 1.02 });
  const incoming = track(330, 0.2);
  const rendered = async (value) => {
    const outgoing = track(220, 0.3);
    outgoing.channels[0][Math.round(4 * rate)] = value;
    const result = await render(selected, {}, outgoing, incoming);
    assert.equal(result.rendered, true, result.rejected);
    return result.channels[0];
  };
  const silent = await rendered(0);
  for (const bad of [NaN, Infinity, -Infinity]) {
    const samples = await rendered(bad);
    const differing = samples.filter((x, i) => !(x === silent[i])).length;
    assert.equal(differing, 0, `${bad}`);
  }
});
