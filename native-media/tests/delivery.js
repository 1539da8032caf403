'use strict';
// A lost event would keep a test waiting for ever; instead the wait fails
// after a generous while with a text that says what is missing.
const patienceMs = 30000;

function delivered(all, describeMissing) {
  let timer;
  const lost = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`events lost: ${describeMissing()}`)), patienceMs);
  });
  return Promise.race([all, lost]).finally(() => clearTimeout(timer));
}

module.exports = { patienceMs, delivered };
