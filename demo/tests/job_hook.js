'use strict';
// Loaded into the main job with `node -r`, to show a test what it cannot see from outside.
//   JOB_SIGNAL=SIGTERM  the job sends itself that signal as it first writes into a
//                       temporary ".part" file: the signal arrives during the write.
//   JOB_TRACE=file      each fsync and rename the job makes, and the length of each read,
//                       is appended to that file.
const fs = require('node:fs');

const { JOB_SIGNAL, JOB_TRACE } = process.env;
const pathOf = (fd) => fs.readlinkSync(`/proc/self/fd/${fd}`);

function watch(names, see) {
  for (const name of names) {
    const real = fs[name];
    fs[name] = function watched(...args) {
      see(...args);
      return real.apply(this, args);
    };
  }
}

let signalled = false;
watch(['write', 'writeSync'], (fd) => {
  if (JOB_SIGNAL && !signalled && pathOf(fd).endsWith('.part')) {
    signalled = true;
    process.kill(process.pid, JOB_SIGNAL);
  }
});
const trace = (line) => JOB_TRACE && fs.appendFileSync(JOB_TRACE, `${line}\n`);
watch(['fsync', 'fsyncSync'], (fd) => trace(`fsync ${pathOf(fd)}`));
watch(['rename', 'renameSync'], (from, to) => trace(`rename ${from} ${to}`));
watch(['readSync'], (fd, buffer, offset, length) => trace(`read ${pathOf(fd)} ${length}`));
