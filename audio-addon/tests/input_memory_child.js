'use strict';
// Run by input_memory.test.js with --expose-gc, one scenario per process (the
// first argument): calls whose inputs are far larger than what they need.
// Writes what each scenario saw, memory in MB.
const fs = require('node:fs');
const addon = require('..');
const { source, selection, thrown } = require('./render_inputs');

const statusMb = (key) => Number(new RegExp(`${key}:\\s+(\\d+) kB`).exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) / 1024;

// The call's outcome and how far the peak resident memory rose above what
// was resident before it.
async function withPeakRise(call) {
  fs.writeFileSync('/proc/self/clear_refs', '5');  // the peak starts again from the resident memory
  const before = statusMb('VmRSS');
  const outcome = await call();
  return { outcome, peakRiseMb: Math.round(statusMb('VmHWM') - before) };
}

const withoutValues = ({ values, ...rest }) => ({ ...rest, values: values.length });

const scenarios = {
  // 100M samples (400 MB, never written, so not resident) against limits
  // they are far beyond: refused, or resolved empty, without a copy.
  async refusedSources() {
    const huge = new Float32Array(100e6);
    const calls = [
      () => thrown(() => addon.renderTransition(source({ channels: [huge], sampleRate: 192000 }), source(), {})),
      () => thrown(() => addon.renderPlannedTransition(source(), source({ channels: [huge, huge], sampleRate: 48000 }),
        selection(), {})),
      async () => withoutValues(await addon.beatSpectrogram(huge, 44100)),
      async () => withoutValues(await addon.vocalSpectrogram([huge, huge], 48000)),
      async () => withoutValues(await addon.vocalSpectrogram([huge, huge, huge], 44100)),
    ];
    const results = [];
    for (const call of calls) results.push(await withPeakRise(call));
    return results;
  },

  // One 4 MB array (never written, so not resident) as 200 channels of the
  // outgoing source: the channel count is refused before anything is
  // copied, where a copy would take 800 MB.
  async manyChannels() {
    const channel = new Float32Array(2 ** 20);
    const outgoing = source({ channels: Array.from({ length: 200 }, () => channel) });
    return withPeakRise(() => thrown(() => addon.renderPlannedTransition(outgoing, source(), selection(), {})));
  },

  // A function named by 2^27 characters (resident before the call) where a
  // text belongs: its description needs 1000 bytes of the name, where a
  // copy of the whole name would take 128 MB.
  async longFunctionName() {
    const name = Buffer.alloc(2 ** 27, 'f').toString('latin1');
    const strategy = Object.defineProperty(() => {}, 'name', { value: name });
    return withPeakRise(() => thrown(() => addon.renderPlannedTransition(source(), source(), selection({ strategy }), {})));
  },

  // 10^7 beats, read before a getter on the next field runs: what the read
  // holds then beyond its 80 MB list. Fractions, so that every element read
  // makes a number object of its own.
  async longNumberArray() {
    const beats = Array.from({ length: 1e7 }, (_, i) => i + 0.5);
    global.gc();
    const before = statusMb('VmRSS');
    let residentRiseMb = null;
    const outgoing = Object.defineProperty(source({ beats }), 'downbeats', {
      get() {
        global.gc();
        residentRiseMb = Math.round(statusMb('VmRSS') - before);
        return [];
      },
    });
    // Without options the call throws once both sources are read.
    const outcome = thrown(() => addon.renderTransition(outgoing, source()));
    return { threw: outcome !== null, residentRiseMb };
  },
};

scenarios[process.argv[2]]().then((results) => process.stdout.write(JSON.stringify(results)));
