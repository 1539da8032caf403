'use strict';
// Run by input_memory.test.js, one scenario per process (the first
// argument): calls whose inputs are far larger than what they need, each
// with the process's peak resident memory reset before it. Writes, per
// call, its outcome and how far the peak rose above the memory resident
// before it, in MB.
const fs = require('node:fs');
const addon = require('..');
const { source, selection, thrown } = require('./render_inputs');

const residentMb = (key) => Number(new RegExp(`${key}:\\s+(\\d+) kB`).exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) / 1024;

async function peakRiseMb(call) {
  fs.writeFileSync('/proc/self/clear_refs', '5');  // the peak starts again from the resident memory
  const before = residentMb('VmRSS');
  const outcome = await call();
  return { outcome, peakRiseMb: Math.round(residentMb('VmHWM') - before) };
}

const emptyBeats = ({ values, ...rest }) => ({ ...rest, values: values.length });

const scenarios = {
  // 100M samples (400 MB, never written, so not resident) against limits
  // they are far beyond: refused, or resolved empty, without a copy.
  refusedSources() {
    const huge = new Float32Array(100e6);
    return [
      () => thrown(() => addon.renderTransition(source({ channels: [huge], sampleRate: 192000 }), source(), {})),
      () => thrown(() => addon.renderPlannedTransition(source(), source({ channels: [huge, huge], sampleRate: 48000 }),
        selection(), {})),
      async () => emptyBeats(await addon.beatSpectrogram(huge, 44100)),
      async () => emptyBeats(await addon.vocalSpectrogram([huge, huge], 48000)),
      async () => emptyBeats(await addon.vocalSpectrogram([huge, huge, huge], 44100)),
    ];
  },
};

async function main() {
  const results = [];
  for (const call of scenarios[process.argv[2]]()) results.push(await peakRiseMb(call));
  process.stdout.write(JSON.stringify(results));
}

main();
