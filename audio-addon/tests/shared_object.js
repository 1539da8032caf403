'use strict';
// What the dynamic loader sees of a built addon: the symbols it exports and
// whether it stays mapped once loaded (binutils read its dynamic section).
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const addonDir = process.env.QUORVEL_ADDON_DIR || path.join(__dirname, '..', '..', 'build', 'addons');

function dynamicSection(fileName) {
  const file = path.join(addonDir, fileName);
  const symbols = execFileSync('nm', ['-D', '--defined-only', file], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.split(' ').pop());
  const flags = execFileSync('readelf', ['-d', file], { encoding: 'utf8' })
    .split('\n').filter((line) => line.includes('(FLAGS_1)')).join(' ');
  return { symbols, staysLoaded: /\bNODELETE\b/.test(flags) };
}

module.exports = { dynamicSection };
