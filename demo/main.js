'use strict';
// The main job: analyse two tracks, render a transition from the end of the first into
// the start of the second, and write the whole mix as one WAV file.
//   node demo/main.js [outgoing.wav incoming.wav [mix.wav]]
const os = require('node:os');
const audio = require('../audio-addon');
const { synthesizeTrack } = require('./synth');
const { FileRefused } = require('./file_refused');
const { checkOutput } = require('./output');
const { openWav, writeWav, wavDataBytes, MAX_WAV_DATA_BYTES, mixToMono } = require('./wav');

const SLICE_SECONDS = 60; // within the 90 s an overlap slice may have
// The shortest transition is four beats, and the analysis finds tempi down to 60 BPM.
const MIN_TRACK_SECONDS = 4;

const lengthOf = (track) => track.channels[0].length / track.sampleRate;
// Where the outgoing slice starts, in the outgoing track's time.
const sliceStart = (track) => Math.max(0, lengthOf(track) - SLICE_SECONDS);

function describe(name, track, analysis) {
  const seconds = (x) => `${x.toFixed(2)} s`;
  console.log(`${name}: ${lengthOf(track).toFixed(1)} s, ${track.channels.length} ch, ${track.sampleRate} Hz`);
  console.log(`  tempo ${analysis.bpm.toFixed(2)} BPM (confidence ${analysis.beatConfidence.toFixed(2)}), ${analysis.beats.length} beats, ${analysis.meter.beatsPerBar}/4`);
  console.log(`  key ${analysis.key || 'unknown'} (confidence ${analysis.keyConfidence.toFixed(2)})`);
  console.log(`  loudness ${analysis.loudnessLufs.toFixed(1)} LUFS, peak ${analysis.peakDbfs.toFixed(1)} dBFS, dynamic range ${analysis.dynamicRangeDb.toFixed(1)} dB`);
  console.log(`  intro ends ${seconds(analysis.introEndTime)}, outro starts ${seconds(analysis.outroStartTime)}`);
  console.log(`  mix in ${seconds(analysis.mixInTime)}, mix out ${seconds(analysis.mixOutTime)}, vocals ${(100 * analysis.vocalProbability).toFixed(0)} %`);
}

// The beat grid of [from, to) seconds of a track, in the slice's own time.
function sliceSource(track, analysis, from, to) {
  const a = Math.round(from * track.sampleRate);
  const b = Math.round(to * track.sampleRate);
  const inSlice = (times) => times.filter((t) => t >= from && t < to).map((t) => t - from);
  return {
    channels: track.channels.map((c) => c.subarray(a, b)),
    sampleRate: track.sampleRate,
    bpm: analysis.bpm,
    beats: inSlice(analysis.beats),
    downbeats: inSlice(analysis.downbeats),
  };
}

function toChannels(channels, count) {
  return Array.from({ length: count }, (_, i) => channels[Math.min(i, channels.length - 1)]);
}

// Linear interpolation is enough for the part of the outgoing track that plays before
// the transition, when its rate differs from the output's. The output samples are placed
// back from `end`, where the transition takes over, one output period apart, and read the
// source samples up to there: the join is then as smooth as the track's own steps.
function headAtRate(samples, end, fromRate, toRate) {
  const out = new Float32Array(Math.round((end * toRate) / fromRate));
  for (let i = 0; i < out.length; i++) {
    const x = Math.max(0, end - ((out.length - i) * fromRate) / toRate);
    const j = Math.floor(x);
    const k = Math.min(j + 1, samples.length - 1);
    out[i] = samples[j] + (samples[k] - samples[j]) * (x - j);
  }
  return out;
}

// The tracks of the files, each refused as early as its headers allow: too short to
// hold a transition, or of channel counts that do not mix, and, given the output, a mix
// too large for a WAV file, all before a sample is read.
function readTracks(files, output) {
  const wavs = [];
  try {
    for (const file of files) wavs.push(openWav(file));
    for (const { file, frames, sampleRate } of wavs) {
      const seconds = frames / sampleRate;
      if (seconds < MIN_TRACK_SECONDS) {
        throw new FileRefused('mix', file, `too short to hold a transition (${seconds.toFixed(1)} s, at least ${MIN_TRACK_SECONDS} s needed)`);
      }
    }
    const [a, b] = wavs.map((wav) => wav.channelCount);
    // A mono track mixes with any other; the render refuses other pairs of different counts.
    if (a !== b && a !== 1 && b !== 1) {
      throw new FileRefused('mix', files.join(' with '), `channel counts ${a} and ${b} differ, and neither is mono`);
    }
    if (output) refuseTooLargeMix(output, wavs);
    return wavs.map((wav) => ({ file: wav.file, ...wav.read() }));
  } finally {
    wavs.forEach((wav) => wav.close());
  }
}

// The transition plays both tracks at once, each at more than half its own speed, so it
// lasts less than what it takes of the two: the mix is never longer than the two tracks end
// to end, the first at the output rate (the second's), with the channels of the wider.
function refuseTooLargeMix(output, [a, b]) {
  const frames = Math.ceil((a.frames * b.sampleRate) / a.sampleRate) + b.frames;
  const bytes = wavDataBytes(frames, Math.max(a.channelCount, b.channelCount));
  if (bytes > MAX_WAV_DATA_BYTES) {
    const gib = (x) => (x / 2 ** 30).toFixed(2);
    throw new FileRefused('write', output.name, `the mix may take up to ${gib(bytes)} GiB, more than a WAV file holds (${gib(MAX_WAV_DATA_BYTES)} GiB)`);
  }
}

async function analyzeTrack(track) {
  const analysis = await audio.analyze(mixToMono(track.channels), track.sampleRate, lengthOf(track));
  if (!(analysis.bpm > 0) || analysis.beats.length === 0) throw new FileRefused('mix', track.file, 'no tempo found');
  return analysis;
}

// The transition from the last minute of the first track into the first minute of the second.
function renderMix([a, b], analyses) {
  return audio.renderTransition(
    sliceSource(a, analyses[0], sliceStart(a), lengthOf(a)),
    sliceSource(b, analyses[1], 0, Math.min(lengthOf(b), SLICE_SECONDS)),
    { diagnostics: true });
}

// The sections of the mix: the first track up to the transition, the transition, then
// the second track from where it resumes. The output rate is the incoming track's.
function mixSections([a, b], result) {
  const count = result.channels.length;
  const headEnd = Math.round((sliceStart(a) + result.outgoingStart) * a.sampleRate);
  const tailStart = Math.round(result.incomingResume * b.sampleRate);
  const head = toChannels(a.channels, count).map((c) => a.sampleRate === result.sampleRate
    ? c.subarray(0, headEnd)
    : headAtRate(c, headEnd, a.sampleRate, result.sampleRate));
  const tail = toChannels(b.channels, count).map((c) => c.subarray(tailStart));
  return [head, result.channels, tail];
}

// A standard stream whose reader has gone (`| head`) fails every write with EPIPE: what
// the job would still print there is dropped, and the job finishes the mix, then ends as
// a command-line tool ended by SIGPIPE does. Any other failure of a standard stream
// leaves the job nowhere to print to, and costs no mix either.
function watchReaders() {
  const watch = { readerGone: false };
  for (const stream of [process.stdout, process.stderr]) {
    stream.on('error', (error) => {
      watch.readerGone = watch.readerGone || error.code === 'EPIPE';
    });
  }
  return watch;
}

async function main() {
  const readers = watchReaders();
  const args = process.argv.slice(2);
  if (args.length === 1 || args.length > 3 || args[0]?.startsWith('-')) {
    console.error('usage: scripts/demo [outgoing.wav incoming.wav [mix.wav]]');
    process.exit(2);
  }
  const mixFile = args[2] ?? 'mix.wav';
  const files = args.slice(0, 2);
  const output = checkOutput(mixFile, files);
  const tracks = files.length > 0
    ? readTracks(files, output)
    : [synthesizeTrack({ bpm: 124, seconds: 75, chords: 'A_MINOR', seed: 1 }),
       synthesizeTrack({ bpm: 128, seconds: 75, chords: 'C_MAJOR', seed: 2 })];
  if (files.length === 0) console.log('No files given: mixing two synthesised tracks (124 and 128 BPM).');
  console.log(`quorvel_audio, analysis version ${audio.analysisVersion}\n`);

  const analyses = await Promise.all(tracks.map(analyzeTrack));
  describe('outgoing', tracks[0], analyses[0]);
  describe('incoming', tracks[1], analyses[1]);

  const result = await renderMix(tracks, analyses);
  console.log('');
  if (!result.rendered) {
    console.error(`no transition rendered: ${result.rejected}`);
    process.exit(1);
  }
  console.log(result.summary);

  const frames = await writeWav(output, mixSections(tracks, result), result.sampleRate);
  console.log(`wrote ${output.target}: ${(frames / result.sampleRate).toFixed(1)} s, ${result.channels.length} ch, ${result.sampleRate} Hz`);
  if (readers.readerGone) process.exitCode = 128 + os.constants.signals.SIGPIPE;
}

if (require.main === module) {
  main().catch((error) => {
    console.error(error instanceof FileRefused ? error.message : error);
    process.exit(1);
  });
}

module.exports = { readTracks, analyzeTrack, renderMix, mixSections };
