'use strict';
// A listener that throws on "play" and stops the controls on "pause". With
// the argument "handled" the process catches the uncaught exception.
const { addon, options } = require('./media_test_module');

const seen = [];
const controls = new addon.SystemMediaControls(options, (event) => {
  seen.push(event.type);
  if (event.type === 'play') throw new Error('listener failed');
  if (event.type === 'pause') controls.stop();
});
if (process.argv[2] === 'handled') {
  process.on('uncaughtException', (error) => console.log(JSON.stringify({ uncaught: error.message })));
}
process.on('exit', () => console.log(JSON.stringify({ seen })));
addon.fireRemoteCommand('playCommand');
addon.fireRemoteCommand('pauseCommand');
