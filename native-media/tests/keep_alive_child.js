'use strict';
// Nothing but the controls holds the event loop; SIGUSR2 stops them.
const { addon, options } = require('./media_test_module');

let stopped = false;
const controls = new addon.SystemMediaControls(options, () => {});
process.on('SIGUSR2', () => {
  controls.stop();
  stopped = true;
});
process.on('exit', () => console.log(JSON.stringify({ stopped })));
console.log('ready');
