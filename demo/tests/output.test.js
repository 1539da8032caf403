'use strict';
// The main job's output: which file a name leads to, what is refused before any work, and
// what a write leaves behind when it is interrupted.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { readWav } = require('../wav');
const { wavBytes, trackBytes, fixtureFolder } = require('./wav_fixture');

const { pathOf, fileOf } = fixtureFolder(test);
// Real, as the job names the folder it writes in by its real path.
const folder = fs.realpathSync(path.dirname(pathOf('x')));
const MAIN = path.join(__dirname, '..', 'main.js');
const HOOKED = `--require=${path.join(__dirname, 'job_hook.js')}`;
const NOBODY = 65534;

const outgoing = fileOf('outgoing.wav', trackBytes({ bpm: 124, seconds: 12, seed: 1 }));
const incoming = fileOf('incoming.wav', trackBytes({ bpm: 128, seconds: 12, chords: 'C_MAJOR', seed: 2 }));
const inputs = [outgoing, incoming].map((file) => fs.readFileSync(file));
const inputsIntact = () => assert.deepEqual([outgoing, incoming].map((file) => fs.readFileSync(file)), inputs);

// The job on the two inputs, in the fixture folder; `before` goes ahead of the command.
function runJob(mix, { before = [], env = {} } = {}) {
  const command = [...before, process.execPath, MAIN, 'outgoing.wav', 'incoming.wav', mix];
  return spawnSync(command[0], command.slice(1), { cwd: folder, env: { ...process.env, ...env }, encoding: 'utf8' });
}

function assertRefused(run, line, label) {
  assert.equal(run.stderr, `${line}\n`, label);
  assert.equal(run.stdout, '', label);
  assert.equal(run.status, 1, label);
}

test('refuses, before any work, a name that names a folder or leads to no file', () => {
  fs.symlinkSync('nowhere.wav', pathOf('dangling.wav'));
  fs.symlinkSync('loop.wav', pathOf('loop.wav'));
  const folderName = 'a folder name, not a file name';
  const cases = [
    ['outgoing.wav/', folderName],
    ['outgoing.wav/.', folderName],
    ['..', folderName],
    ['', 'an empty name', "''"],
    ['dangling.wav', 'a link to a file that does not exist'],
    ['loop.wav', 'a loop of links'],
    [`${'m'.repeat(252)}.wav`, 'name too long'],
  ];
  for (const [name, reason, shown = name] of cases) {
    assertRefused(runJob(name), `cannot write ${shown}: ${reason}`, shown);
  }
  inputsIntact();
  assert.equal(fs.readlinkSync(pathOf('dangling.wav')), 'nowhere.wav');
  assert.equal(fs.readlinkSync(pathOf('loop.wav')), 'loop.wav');
  assert.ok(!fs.existsSync(pathOf('nowhere.wav')));
});

test('writes the file the name leads to as the file system resolves it, under the longest name', () => {
  fs.mkdirSync(pathOf('deep/inner'), { recursive: true });
  fs.symlinkSync('deep/inner', pathOf('inner-link'));
  // 255 bytes, the longest name: a temporary name built on it must be cut, and not inside a character.
  const longest = `${'é'.repeat(125)}m.wav`;
  for (const [name, lands] of [['inner-link/../outgoing.wav', 'deep/outgoing.wav'], [longest, longest]]) {
    const run = runJob(name);
    assert.equal(run.status, 0, run.stderr);
    assert.equal(readWav(pathOf(lands)).channels.length, 2, name);
  }
  inputsIntact();
});

test('refuses, before any work, a mix larger than a WAV file holds', () => {
  // 2200 s at 1000 Hz played at the second track's 64 kHz, in its 8 channels: 4.2 GiB of samples.
  fileOf('hours.wav', wavBytes({ channels: [new Array(2_200_000).fill(0)], bits: 8, sampleRate: 1000 }));
  fileOf('wide.wav', wavBytes({ channels: Array.from({ length: 8 }, () => new Array(256_000).fill(0)), bits: 8, sampleRate: 64000 }));
  // Almost 4 GiB of 8-bit samples, not on the disk (a sparse file): refused from its
  // headers, as read into 32-bit floats they would take 16 GiB.
  const sparse = wavBytes({ channels: [[0, 0]], bits: 8, sampleRate: 8000 });
  const dataBytes = 2 ** 32 - 2 ** 10;
  sparse.writeUInt32LE(sparse.length - 10 + dataBytes, 4);
  sparse.writeUInt32LE(dataBytes, sparse.length - 6);
  fs.truncateSync(fileOf('sparse.wav', sparse), sparse.length - 2 + dataBytes);
  const cases = [[['hours.wav', 'wide.wav'], '4.20'], [['sparse.wav', 'incoming.wav'], '176.40']];
  for (const [files, gib] of cases) {
    const trace = pathOf(`reads-${files[0]}.txt`);
    const env = { ...process.env, NODE_OPTIONS: HOOKED, JOB_TRACE: trace };
    const run = spawnSync(process.execPath, [MAIN, ...files, 'mix.wav'], { cwd: folder, env, encoding: 'utf8' });
    assertRefused(run, `cannot write mix.wav: the mix may take up to ${gib} GiB, more than a WAV file holds (4.00 GiB)`, files[0]);
    // The headers alone: chunk headers are read through a window of 64 KiB.
    const bytesRead = fs.readFileSync(trace, 'utf8').trim().split('\n')
      .filter((line) => line.startsWith(`read ${path.join(folder, files[0])} `))
      .reduce((sum, line) => sum + Number(line.split(' ').at(-1)), 0);
    assert.ok(bytesRead > 0 && bytesRead <= 65536 + 40, `${files[0]}: ${bytesRead} bytes read`);
  }
});

test('refuses an output the user may not write, as cp does, and keeps the owner of one root replaces',
  { skip: process.getuid() !== 0 && 'acting as another user needs root' }, () => {
    fs.chmodSync(folder, 0o755);
    const shared = pathOf('shared');
    fs.mkdirSync(shared);
    fs.chmodSync(shared, 0o777);
    const previous = (name, uid, mode) => {
      const file = path.join(shared, name);
      fs.writeFileSync(file, 'the previous mix');
      fs.chownSync(file, uid, uid);
      fs.chmodSync(file, mode);
      return file;
    };
    const asNobody = ['setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups'];
    // Root's files, writable or not, cannot be handed back to root by another user.
    for (const file of [previous('read-only.wav', NOBODY, 0o444), previous('roots.wav', 0, 0o644), previous('roots-shared.wav', 0, 0o666)]) {
      assertRefused(runJob(file, { before: asNobody }), `cannot write ${file}: permission denied`, file);
      assert.equal(fs.readFileSync(file, 'utf8'), 'the previous mix');
    }
    const file = previous('nobodys.wav', NOBODY, 0o444);
    const run = runJob(file);
    assert.equal(run.status, 0, run.stderr);
    const stat = fs.statSync(file);
    assert.deepEqual([stat.uid, stat.gid, stat.mode & 0o7777], [NOBODY, NOBODY, 0o444]);
    assert.equal(readWav(file).channels.length, 2);
  });

test('a signal during the write ends the job as the signal does, the previous mix kept and no temporary file left', () => {
  for (const [signal, status] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129], ['SIGQUIT', 131]]) {
    const kept = pathOf(`kept-${signal}`);
    fs.mkdirSync(kept);
    const mix = path.join(kept, 'mix.wav');
    fs.writeFileSync(mix, 'the previous mix');
    const run = runJob(mix, { env: { NODE_OPTIONS: HOOKED, JOB_SIGNAL: signal } });
    assert.equal(run.status, status, `${signal}: ${run.stderr}`);
    assert.equal(fs.readFileSync(mix, 'utf8'), 'the previous mix');
    assert.deepEqual(fs.readdirSync(kept), ['mix.wav']);
  }
});

test('writes the mix in a folder the user may write in but not read, where the folder cannot be flushed',
  { skip: process.getuid() !== 0 && 'acting as another user needs root' }, () => {
    fs.chmodSync(folder, 0o755);
    const dropBox = pathOf('drop-box');
    fs.mkdirSync(dropBox);
    const mix = path.join(dropBox, 'mix.wav');
    fs.writeFileSync(mix, 'the previous mix');
    for (const file of [dropBox, mix]) fs.chownSync(file, NOBODY, NOBODY);
    fs.chmodSync(dropBox, 0o300);
    const run = runJob(mix, { before: ['setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups'] });
    assert.equal(run.stderr, '');
    assert.equal(run.status, 0);
    assert.equal(readWav(mix).channels.length, 2);
    assert.deepEqual(fs.readdirSync(dropBox), ['mix.wav']);
  });

test('flushes the mix, renames it into place, then flushes the folder that holds the rename', () => {
  const trace = pathOf('trace.txt');
  const mix = path.join(folder, 'flushed.wav');
  const run = runJob(mix, { env: { NODE_OPTIONS: HOOKED, JOB_TRACE: trace } });
  assert.equal(run.status, 0, run.stderr);
  const lines = fs.readFileSync(trace, 'utf8').trim().split('\n');
  const temporary = lines.at(-2).split(' ')[1];
  assert.match(path.basename(temporary), /^\.flushed\.wav\..*\.part$/);
  assert.deepEqual(lines.slice(-3), [`fsync ${temporary}`, `rename ${temporary} ${mix}`, `fsync ${folder}`]);
});
