'use strict';
// Run by faults.test.js, one scenario per process (the first argument); each
// writes one JSON line of what it saw and then lets the process end by itself.
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { blockingCover, coverUrl } = require('./covers');
const { addon, options, track, state } = require('./media_test_module');

const { SystemMediaControls } = addon;
const commands = [
  'playCommand', 'pauseCommand', 'togglePlayPauseCommand', 'nextTrackCommand', 'previousTrackCommand',
  'stopCommand', 'changePlaybackPositionCommand', 'changeShuffleModeCommand', 'changeRepeatModeCommand',
];
const report = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);
const registeredHandlers = () => commands.reduce((sum, getter) => sum + addon.remoteCommand(getter).targets, 0);
const turn = () => new Promise(setImmediate);

const workerModule = path.join(__dirname, 'media_test_module.js');

const scenarios = {
  // Instances dropped without stop, one with an event still queued and one
  // with its cover still loading, are shut down when collected.
  async collected() {
    const received = [];
    (() => {
      for (let k = 0; k < 8; k += 1) {
        const controls = new SystemMediaControls(options, (event) => received.push(event.type));
        controls.setState(state({ track: track({ id: `id${k}`, thumbnail: k === 7 ? coverUrl() : '' }) }));
      }
      addon.fireRemoteCommand('playCommand');
    })();
    const before = registeredHandlers();
    for (let attempt = 0; attempt < 50 && registeredHandlers() > 0; attempt += 1) {
      global.gc();
      await turn();
    }
    await new Promise((resolve) => setTimeout(resolve, 50));  // for the cover's thread
    report({ before, after: registeredHandlers(), nowPlaying: addon.nowPlaying(), received });
  },

  // A listener that throws on every event still gets every later one, also
  // when four Workers fire commands from system threads at the same time.
  async throwingListener() {
    const perWorker = 50;
    const seen = [];
    let uncaught = 0;
    process.on('uncaughtException', () => { uncaught += 1; });
    const controls = new SystemMediaControls(options, (event) => {
      seen.push(event.type);
      throw new Error(`listener failed on ${event.type}`);
    });
    const firing = `
      const { workerData } = require('node:worker_threads');
      const { addon } = require(workerData.module);
      for (let k = 0; k < workerData.count; k += 1) addon.fireRemoteCommand(workerData.getter);`;
    const getters = ['playCommand', 'pauseCommand', 'nextTrackCommand', 'previousTrackCommand'];
    await Promise.all(getters.map((getter) => new Promise((resolve, reject) => {
      const worker = new Worker(firing, { eval: true, workerData: { module: workerModule, getter, count: perWorker } });
      worker.once('error', reject);
      worker.once('exit', resolve);
    })));
    while (seen.length < getters.length * perWorker) await turn();
    controls.stop();
    const counts = {};
    for (const type of seen) counts[type] = (counts[type] || 0) + 1;
    report({ counts, uncaught });
  },

  // Workers that own running controls, with events on their way to them,
  // are terminated without stop: their handlers go and the process lives on.
  async terminatedWorkers() {
    const owning = `
      const { parentPort, workerData } = require('node:worker_threads');
      const { addon, options, track, state } = require(workerData.module);
      const controls = new addon.SystemMediaControls(options, () => {});
      controls.setState(state({ track: track() }));
      parentPort.postMessage('running');`;
    const workers = Array.from({ length: 4 }, () => new Worker(owning, { eval: true, workerData: { module: workerModule } }));
    await Promise.all(workers.map((worker) => new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    })));
    const running = registeredHandlers();
    await Promise.all(workers.map((worker, k) => {
      addon.fireRemoteCommand(commands[k]);
      return worker.terminate();
    }));
    report({
      running,
      after: registeredHandlers(),
      firedAfter: commands.map((getter) => addon.fireRemoteCommand(getter)),
      nowPlaying: addon.nowPlaying(),
    });
  },

  // 2000 covers whose reads block, one after the other: a bounded number of
  // threads wait for them; after stop, none but the blocked reads remain,
  // and those end once their files are fed.
  async manyBlockedCovers() {
    const threads = () => fs.readdirSync('/proc/self/task').length;
    const cover = blockingCover();
    const controls = new SystemMediaControls(options, () => {});
    const before = threads();
    for (let k = 0; k < 2000; k += 1) controls.setState(state({ track: track({ id: `id${k}`, thumbnail: cover.url }) }));
    const loading = threads() - before;
    controls.stop();
    const stopped = threads() - before;
    for (let attempt = 0; attempt < 1000 && threads() > before; attempt += 1) {
      cover.feed();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    report({ loading, stopped, threadsLeft: threads() - before });
  },

  // Covers whose reads hang, each read started before the next track: the
  // newest cover still loads beside them, older ones never replace it, the
  // hung reads hold at most the loader's 16 threads, nothing shows after
  // stop, and reads still hung let the process end.
  async hungCovers() {
    const threads = () => fs.readdirSync('/proc/self/task').length;
    const pause = () => new Promise((resolve) => setTimeout(resolve, 10));
    const until = async (condition) => {
      for (let attempt = 0; attempt < 1000 && !condition(); attempt += 1) await pause();
    };
    const artwork = () => addon.nowPlaying().info?.MPMediaItemPropertyArtwork ?? null;
    const controls = new SystemMediaControls(options, () => {});
    const before = threads();
    let tracks = 0;
    const play = (thumbnail) => {
      tracks += 1;
      controls.setState(state({ track: track({ id: `id${tracks}`, thumbnail }) }));
    };
    // Stops at the first read that does not start.
    const hang = async (count) => {
      const covers = [];
      while (covers.length < count) {
        const cover = blockingCover(32);
        play(cover.url);
        if (!await cover.readStarted()) break;
        covers.push(cover);
      }
      return covers;
    };

    const older = await hang(6);
    play(coverUrl(64));
    await until(() => artwork() !== null);
    const newest = artwork();
    older.forEach((cover) => cover.feed());
    await until(() => threads() === before);
    const afterOlder = artwork();

    const hung = await hang(16);
    const atBound = threads() - before;
    play(blockingCover(32).url);
    const beyondBound = threads() - before;
    controls.stop();
    const fed = hung.slice(0, 8);
    fed.forEach((cover) => cover.feed());
    await until(() => threads() - before === hung.length - fed.length);
    report({ older: older.length, newest, afterOlder, atBound, beyondBound, nowPlaying: addon.nowPlaying(), stillHung: threads() - before });
  },

  // The process exits while a cover is still loading on its thread.
  exitWhileLoadingCover() {
    const controls = new SystemMediaControls(options, () => {});
    const url = coverUrl();
    for (let k = 0; k < 20; k += 1) controls.setState(state({ track: track({ id: `id${k}`, thumbnail: url }) }));
    report({ exiting: true });
    process.exit(0);
  },
};

scenarios[process.argv[2]]();
