'use strict';
// Argument errors of the constructor and setState: codes, texts and reading order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, options, track, state } = require('./media_test_module');

const { SystemMediaControls } = addon;

// The binding layer's conversion texts.
const toText = (described) => `Cannot convert \`${described}\` to a text`;
const toNumber = (kind) => `Cannot convert ${kind} to a 64-bit float`;
const toBool = 'Cannot convert the value to a boolean';
const timeRange = (key, shown) => `\`${key}\` must be a time from 0 below 2^64 seconds, got ${shown}`;

function thrown(call) {
  try {
    call();
  } catch (error) {
    return { code: error.code, message: error.message };
  }
  return 'nothing thrown';
}

function withControls(t) {
  const controls = new SystemMediaControls(options, () => {});
  t.after(() => controls.stop());
  return controls;
}

test('constructor argument errors', () => {
  const cases = [
    [undefined, 'ObjectExpected', 'Failed to get property'],
    [null, 'ObjectExpected', 'Failed to get property'],
    [{}, 'InvalidArg', 'Missing field `displayName`'],
    [{ ...options, displayName: 3 }, 'StringExpected', `${toText('Number 3 ')} on JsOptions.displayName`],
    [{ ...options, dbusName: null }, 'StringExpected', `${toText('Null')} on JsOptions.dbusName`],
    [{ ...options, desktopEntry: undefined }, 'InvalidArg', 'Missing field `desktopEntry`'],
    [{ ...options, hwnd: '0x10' }, 'NumberExpected', `${toNumber('String')} on JsOptions.hwnd`],
  ];
  for (const [given, code, message] of cases) {
    assert.deepEqual(thrown(() => new SystemMediaControls(given, () => {})), { code, message });
  }
});

test('a listener that is no function registers no handler', () => {
  for (const listener of [undefined, 5, {}]) {
    assert.deepEqual(thrown(() => new SystemMediaControls(options, listener)), {
      code: 'InvalidArg', message: 'Create threadsafe function in ThreadsafeFunction::create failed',
    });
    assert.deepEqual(addon.remoteCommand('playCommand'), { enabled: false, targets: 0 });
  }
});

test('options without hwnd, or with a numeric one, are accepted', (t) => {
  for (const given of [options, { ...options, hwnd: undefined }, { ...options, hwnd: 1234 }]) {
    const controls = new SystemMediaControls(given, () => {});
    t.after(() => controls.stop());
  }
});

test('setState argument errors', (t) => {
  const controls = withControls(t);
  const onTrack = (inner) => `${inner} on JsMediaState.track`;
  const cases = [
    [undefined, 'ObjectExpected', 'Failed to get property'],
    [state({ track: null }), 'ObjectExpected', onTrack('Failed to get property')],
    [state({ track: track({ title: undefined }) }), 'InvalidArg', onTrack('Missing field `title`')],
    [state({ track: track({ title: 1 }) }), 'StringExpected', onTrack(`${toText('Number 1 ')} on JsTrack.title`)],
    [state({ track: track({ artists: 'A' }) }), 'ArrayExpected', onTrack('Failed to get Array length on JsTrack.artists')],
    [state({ track: track({ artists: ['A', 2] }) }), 'StringExpected', onTrack(`${toText('Number 2 ')} on JsTrack.artists`)],
    [state({ track: track({ thumbnail: {} }) }), 'StringExpected', onTrack(`${toText('Object {}')} on JsTrack.thumbnail`)],
    [state({ isPlaying: undefined }), 'InvalidArg', 'Missing field `isPlaying`'],
    [state({ isPlaying: 1 }), 'BooleanExpected', `${toBool} on JsMediaState.isPlaying`],
    [state({ canSeek: 'yes' }), 'BooleanExpected', `${toBool} on JsMediaState.canSeek`],
    [state({ currentTime: '1' }), 'NumberExpected', `${toNumber('String')} on JsMediaState.currentTime`],
    [state({ durationSeconds: null }), 'NumberExpected', `${toNumber('Null')} on JsMediaState.durationSeconds`],
    [state({ volume: undefined }), 'InvalidArg', 'Missing field `volume`'],
    [state({ repeatMode: 1 }), 'StringExpected', `${toText('Number 1 ')} on JsMediaState.repeatMode`],
    [state({ shuffleEnabled: undefined }), 'InvalidArg', 'Missing field `shuffleEnabled`'],
    // Fields are read in order: the first failure wins.
    [state({ track: track({ id: 1 }), isPlaying: undefined }), 'StringExpected', onTrack(`${toText('Number 1 ')} on JsTrack.id`)],
    [state({ canGoNext: undefined, repeatMode: 1 }), 'InvalidArg', 'Missing field `canGoNext`'],
    // Times no time span can hold never reach the backend.
    [state({ currentTime: -1 }), 'InvalidArg', timeRange('currentTime', '-1')],
    [state({ currentTime: NaN }), 'InvalidArg', timeRange('currentTime', 'NaN')],
    [state({ currentTime: Infinity }), 'InvalidArg', timeRange('currentTime', 'inf')],
    [state({ currentTime: 2 ** 64 }), 'InvalidArg', timeRange('currentTime', '18446744073709551616')],
    [state({ durationSeconds: 2 ** 64 }), 'InvalidArg', timeRange('durationSeconds', '18446744073709551616')],
  ];
  const before = addon.nowPlaying();
  for (const [given, code, message] of cases) {
    assert.deepEqual(thrown(() => controls.setState(given)), { code, message });
  }
  assert.deepEqual(addon.nowPlaying(), before);
});

test('durations that mean none and the smallest times are accepted', (t) => {
  const controls = withControls(t);
  for (const durationSeconds of [0, -1, NaN, Infinity, -Infinity, 5e-324]) {
    assert.equal(controls.setState(state({ durationSeconds })), undefined);
  }
  for (const currentTime of [-0, 5e-324, 1e-10]) {
    assert.equal(controls.setState(state({ currentTime })), undefined);
  }
});

test('methods called on something that is no instance throw', (t) => {
  withControls(t);
  assert.throws(() => SystemMediaControls.prototype.setState.call({}, state()), TypeError);
  assert.throws(() => SystemMediaControls.prototype.stop.call({}), TypeError);
});

test('the constructor called without new attaches nothing', (t) => {
  const controls = withControls(t);
  const withoutNew = {
    code: 'InvalidArg', message: "Class constructor SystemMediaControls cannot be invoked without 'new'",
  };
  assert.deepEqual(thrown(() => SystemMediaControls(options, () => {})), withoutNew);
  assert.deepEqual(thrown(() => SystemMediaControls.call(controls, options, () => {})), withoutNew);
  assert.deepEqual(addon.remoteCommand('playCommand'), { enabled: true, targets: 1 });
});
