'use strict';
// A stretched transition (120 and 124 BPM played at 122) between two stereo
// click tracks with `value` in both channels of one frame of each side, where
// the stretcher would log a line for each frame a NaN reached; run in a child
// process too, so that its standard error can be read.
const addon = require('..');
const { clickTrack } = require('./click_tracks');
const { selection } = require('./render_inputs');

function plannedRender(strategy, value) {
  const rate = 22050;
  const outgoing = clickTrack({ seconds: 8, rate, bpm: 120, hz: 1000, channels: 2 });
  const incoming = clickTrack({ seconds: 8, rate, bpm: 124, hz: 600, channels: 2 });
  for (const [side, seconds] of [[outgoing, 4], [incoming, 2]]) {
    for (const channel of side.channels) channel[seconds * rate] = value;
  }
  const selected = selection({
    outgoingStart: 2, incomingStart: 0, duration: 480 / 122, beats: 8, outgoingBpm: 120, incomingBpm: 124,
    targetBpm: 122, outgoingTempoRatio: 122 / 120, incomingTempoRatio: 122 / 124, strategy,
  });
  return addon.renderPlannedTransition(outgoing, incoming, selected, {});
}

module.exports = { plannedRender };
