'use strict';
// What the Node benchmarks share: memory figures, and running each case in a
// process of its own so that its peak RSS is its own.
const { execFileSync } = require('node:child_process');

const MB = 1024 * 1024;

const rssMb = () => process.memoryUsage().rss / MB;
const peakRssMb = () => (process.resourceUsage().maxRSS * 1024) / MB;

// `node <script> <case>` runs that case on the addon; `node <script>` runs
// every case, one child process each.
function runCases(script, cases) {
  const which = process.argv[2];
  if (which) {
    cases[which](require('../audio-addon')).catch((error) => {
      console.error(error);
      process.exitCode = 1;
    });
  } else {
    for (const name of Object.keys(cases)) {
      process.stdout.write(execFileSync(process.execPath, ['--expose-gc', script, name], { encoding: 'utf8' }));
    }
  }
}

module.exports = { MB, rssMb, peakRssMb, runCases };
