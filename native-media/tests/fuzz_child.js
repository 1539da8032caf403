'use strict';
// Run by fuzz.test.js in a child process: the constructor, setState and stop
// of SystemMediaControls with every argument, field, first array element and
// receiver replaced by values of every kind, then seeded random combinations.
const { casesOf, runCases } = require('../../audio-addon/tests/fuzz_harness');
const { values } = require('../../audio-addon/tests/js_values');
const { addon, options, track, state } = require('./media_test_module');

const { SystemMediaControls } = addon;
const seed = Number(process.env.QUORVEL_FUZZ_SEED);
const randomCases = Number(process.env.QUORVEL_FUZZ_RANDOM_CASES);
const fuzzing = { seed, randomCases };

const controls = new SystemMediaControls(options, () => {});
const stopped = new SystemMediaControls(options, () => {});
stopped.stop();

// Whatever a construction makes is stopped again, so that no handler is left behind.
const construct = (args) => new SystemMediaControls(...args).stop();
const fullState = () => [state({ track: track({ artists: ['A', 'B'], thumbnail: 'file:///nonexistent.png' }) })];

function* allCases() {
  yield* casesOf('constructor', () => [{ ...options, hwnd: 7 }, () => {}], construct, fuzzing);
  yield* casesOf('setState', fullState, (args) => controls.setState(...args), fuzzing);
  yield* casesOf('setState after stop', fullState, (args) => stopped.setState(...args), fuzzing);
  for (const [label, make] of values) {
    yield { name: `setState on ${label}`, call: () => SystemMediaControls.prototype.setState.call(make(), state()) };
    yield { name: `stop on ${label}`, call: () => SystemMediaControls.prototype.stop.call(make()) };
  }
  for (const [label, receiver] of [['an object inheriting from an instance', () => Object.create(controls)],
    ['a proxy of an instance', () => new Proxy(controls, {})]]) {
    yield { name: `setState on ${label}`, call: () => SystemMediaControls.prototype.setState.call(receiver(), state()) };
    yield { name: `stop on ${label}`, call: () => SystemMediaControls.prototype.stop.call(receiver()) };
  }
  yield { name: 'constructor of a subclass', call: () => new (class extends SystemMediaControls {})(options, () => {}).stop() };
}

runCases(allCases(), { concurrency: 1 }).then(() => {
  controls.stop();
  const left = addon.remoteCommand('playCommand');
  if (left.targets !== 0) throw new Error(`${left.targets} handlers left registered`);
});
