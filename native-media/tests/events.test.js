'use strict';
// Commands fired by the system on its own thread reach the listener as events.
const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, options } = require('./media_test_module');
const { delivered } = require('./delivery');

const arrived = (received, count) => () => `${received.length} of ${count} arrived`;

test('each command delivers its event object', async () => {
  const cases = [
    ['playCommand', undefined, { type: 'play' }],
    ['pauseCommand', undefined, { type: 'pause' }],
    ['togglePlayPauseCommand', undefined, { type: 'play-pause' }],
    ['nextTrackCommand', undefined, { type: 'next' }],
    ['previousTrackCommand', undefined, { type: 'previous' }],
    ['stopCommand', undefined, { type: 'stop' }],
    ['changePlaybackPositionCommand', { positionTime: 12.5 }, { type: 'seek', numberValue: 12.5 }],
    ['changePlaybackPositionCommand', { positionTime: 0.0009765625 }, { type: 'seek', numberValue: 0.000976562 }],
    ['changePlaybackPositionCommand', { positionTime: -2 }, { type: 'seek', numberValue: 0 }],
    ['changeShuffleModeCommand', { shuffleType: 0 }, { type: 'set-shuffle', boolValue: false }],
    ['changeShuffleModeCommand', { shuffleType: 2 }, { type: 'set-shuffle', boolValue: true }],
    ['changeRepeatModeCommand', { repeatType: 0 }, { type: 'set-repeat-mode', stringValue: 'off' }],
    ['changeRepeatModeCommand', { repeatType: 1 }, { type: 'set-repeat-mode', stringValue: 'one' }],
    ['changeRepeatModeCommand', { repeatType: 2 }, { type: 'set-repeat-mode', stringValue: 'queue' }],
    ['changeRepeatModeCommand', { repeatType: 3 }, { type: 'set-repeat-mode', stringValue: 'off' }],
  ];
  const received = [];
  let allReceived;
  const done = new Promise((resolve) => { allReceived = resolve; });
  const controls = new addon.SystemMediaControls(options, function listener(event) {
    received.push({ event, self: this });
    if (received.length === cases.length) allReceived();
  });
  try {
    for (const [getter, event] of cases) {
      assert.equal(addon.fireRemoteCommand(getter, event), 1, getter);
    }
    // A position no time span can hold sends nothing.
    assert.equal(addon.fireRemoteCommand('changePlaybackPositionCommand', { positionTime: NaN }), 1);
    await delivered(done, arrived(received, cases.length));
  } finally {
    controls.stop();
  }
  assert.equal(received.length, cases.length);
  cases.forEach(([, , expected], i) => {
    const { event, self } = received[i];
    assert.deepEqual(event, expected);
    assert.deepEqual(Object.keys(event), Object.keys(expected));
    assert.equal(self, undefined);
  });
  for (const descriptor of Object.values(Object.getOwnPropertyDescriptors(received[6].event))) {
    assert.deepEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable], [true, true, true]);
  }
});

test('after stop the system has no handler to call', async () => {
  let calls = 0;
  const controls = new addon.SystemMediaControls(options, () => { calls += 1; });
  controls.stop();
  assert.equal(addon.fireRemoteCommand('playCommand'), 0);
  await new Promise(setImmediate);
  assert.equal(calls, 0);
});

test('events get their keys as own data properties, whatever Object.prototype holds', async (t) => {
  const keys = ['type', 'numberValue', 'boolValue', 'stringValue'];
  const intercepted = [];
  for (const key of keys) {
    Object.defineProperty(Object.prototype, key, {
      configurable: true,
      get() { return 'inherited'; },
      set(value) { intercepted.push([key, value]); },
    });
  }
  t.after(() => keys.forEach((key) => delete Object.prototype[key]));
  const received = [];
  let allReceived;
  const done = new Promise((resolve) => { allReceived = resolve; });
  const controls = new addon.SystemMediaControls(options, (event) => {
    received.push(event);
    if (received.length === 3) allReceived();
  });
  try {
    addon.fireRemoteCommand('changePlaybackPositionCommand', { positionTime: 3 });
    addon.fireRemoteCommand('changeShuffleModeCommand', { shuffleType: 1 });
    addon.fireRemoteCommand('changeRepeatModeCommand', { repeatType: 1 });
    await delivered(done, arrived(received, 3));
  } finally {
    controls.stop();
  }
  const own = received.map((event) => Object.fromEntries(Object.entries(Object.getOwnPropertyDescriptors(event))
    .map(([key, { value, writable, enumerable, configurable }]) => [key, [value, writable, enumerable, configurable]])));
  assert.deepEqual(own, [
    { type: ['seek', true, true, true], numberValue: [3, true, true, true] },
    { type: ['set-shuffle', true, true, true], boolValue: [true, true, true, true] },
    { type: ['set-repeat-mode', true, true, true], stringValue: ['one', true, true, true] },
  ]);
  assert.deepEqual(intercepted, []);
});
