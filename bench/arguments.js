'use strict';
// What reading arguments costs on the JavaScript thread when they are huge:
// two sources with 10^7 beats and downbeats each, a source of two hours of
// stereo at 192 kHz (refused by the 90 s limit), one 90 s array passed as
// 100 channels and an array of 10^7 channels (refused by the channel
// limit), and values where a text belongs (described in the error): a
// 2 * 10^7-element array, a Float32Array of 10^7 elements, an object with
// 10^6 keys and proxies of 10^6 keys, a String object and a function name
// of 2^28 characters, 300 keys of 1 MiB and one 100 MiB key nested 20
// deep. Time of the call and the rise of the peak RSS above what was
// resident before it.
//   node bench/arguments.js       (QUORVEL_ADDON_DIR selects the build)
const fs = require('node:fs');
const { runCases } = require('./support');
const { source, selection, thrown } = require('../audio-addon/tests/render_inputs');

const statusMb = (key) => Number(new RegExp(`${key}:\\s+(\\d+) kB`).exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) / 1024;

function measure(label, call) {
  global.gc();
  fs.writeFileSync('/proc/self/clear_refs', '5');  // the peak starts again from the resident memory
  const before = statusMb('VmRSS');
  const started = process.hrtime.bigint();
  const outcome = thrown(call);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const message = outcome ? outcome.message : 'no error';
  console.log(`${label}: ${seconds.toFixed(3)} s, peak +${(statusMb('VmHWM') - before).toFixed(0)} MB` +
    ` (${message.length > 60 ? `${message.slice(0, 57)}...` : message})`);
}

const cases = {
  async longBeatLists(addon) {
    const beats = Array.from({ length: 1e7 }, (_, i) => i + 0.5);
    const long = source({ beats, downbeats: beats });
    // Without options the call throws once both sources are read.
    measure('two sources with 10^7 beats and downbeats', () => addon.renderTransition(long, long));
  },

  async refusedSource(addon) {
    const channel = new Float32Array(2 * 3600 * 192000);  // never written: not resident
    const huge = source({ channels: [channel, channel], sampleRate: 192000 });
    measure('2 h of stereo at 192 kHz, refused', () => addon.renderTransition(huge, source(), {}));
  },

  async manyChannels(addon) {
    const channel = new Float32Array(90 * 44100).fill(0.25);
    const wide = source({ channels: Array.from({ length: 100 }, () => channel) });
    measure('one 90 s array as 100 channels, refused', () => addon.renderTransition(wide, source(), {}));
  },

  async channelList(addon) {
    const channels = new Array(1e7).fill(new Float32Array(1000));
    measure('10^7 channels, refused', () => addon.renderTransition(source({ channels }), source(), {}));
  },

  async longDescription(addon) {
    const strategy = Array.from({ length: 2e7 }, (_, i) => i);
    measure('a 2 * 10^7-element strategy', () => addon.renderPlannedTransition(source(), source(), selection({ strategy }), {}));
  },

  async typedArrayDescription(addon) {
    const strategy = new Float32Array(1e7);
    measure('a Float32Array of 10^7 as strategy', () => addon.renderPlannedTransition(source(), source(), selection({ strategy }), {}));
  },

  async objectDescriptions(addon) {
    const keyed = Object.fromEntries(Array.from({ length: 1e6 }, (_, i) => [`key${i}`, i]));
    const keys = Object.keys(keyed);
    const strategies = {
      'an object of 10^6 keys': keyed,
      'a proxy of that object': new Proxy(keyed, {}),
      'a proxy of 10^6 keys by traps': new Proxy({}, {
        ownKeys: () => keys,
        getOwnPropertyDescriptor: () => ({ value: 0, enumerable: true, configurable: true }),
      }),
    };
    for (const [label, strategy] of Object.entries(strategies)) {
      measure(`${label} as strategy`, () => addon.renderPlannedTransition(source(), source(), selection({ strategy }), {}));
    }
  },

  async longTextDescriptions(addon) {
    // Flat, as a string read from a file is: a string built by concatenation
    // is flattened by the host at its first read, whatever reads it.
    const long = Buffer.alloc(2 ** 28, 's').toString('latin1');
    const megabyteKeys = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`${i}`.padEnd(2 ** 20, 'k'), i]));
    let nested = 1;
    const hundredMegabytes = 'k'.repeat(100 * 2 ** 20);
    for (let depth = 0; depth < 20; depth += 1) nested = { [hundredMegabytes]: nested };
    const strategies = {
      'a String object of 2^28 characters': new String(long),
      'a function named by 2^28 characters': Object.defineProperty(() => {}, 'name', { value: long }),
      '300 keys of 1 MiB': megabyteKeys,
      'a 100 MiB key nested 20 deep': nested,
    };
    for (const [label, strategy] of Object.entries(strategies)) {
      measure(`${label} as strategy`, () => addon.renderPlannedTransition(source(), source(), selection({ strategy }), {}));
    }
  },
};

runCases(__filename, cases);
