'use strict';
// The shared machinery of the JavaScript fuzz tests of both addons.
//
// A child process runs the cases, a few at a time, and writes each case's
// name as it starts and ends, so that a crash names the cases that were
// running; the test in the parent reads the child's report.
const fs = require('node:fs');
const { execFile } = require('node:child_process');
const { values, thrownByInput, seededRandom } = require('./js_values');

// Every place in an argument list that a case may replace: each argument,
// each field of a plain object and the first element of each array, at any
// depth. Typed arrays are leaves.
function pathsOf(args) {
  const paths = [];
  const walk = (value, path) => {
    paths.push(path);
    if (Array.isArray(value)) {
      if (value.length > 0) walk(value[0], [...path, 0]);
    } else if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
      for (const key of Object.keys(value)) walk(value[key], [...path, key]);
    }
  };
  args.forEach((arg, index) => walk(arg, [index]));
  return paths;
}

const pathName = (path) => path.map((step, depth) => (depth === 0 ? `arg${step}` : String(step))).join('.');

function parentOf(args, path) {
  let parent = args;
  for (const step of path.slice(0, -1)) parent = parent[step];
  return parent;
}

// Detaches the buffer of every Float32Array in the arguments and, where the
// process allows, collects the memory it held. Getters are not run and
// values that refuse to be looked at (proxies) are passed over.
function detachAll(args) {
  const seen = new Set();
  const walk = (value) => {
    if (seen.has(value)) return;
    seen.add(value);
    try {
      if (value instanceof Float32Array) {
        if (value.buffer.byteLength > 0 && !(value.buffer instanceof SharedArrayBuffer)) {
          structuredClone(value.buffer, { transfer: [value.buffer] });
        }
      } else if (Array.isArray(value) || Object.getPrototypeOf(value) === Object.prototype) {
        for (const descriptor of Object.values(Object.getOwnPropertyDescriptors(value))) {
          if ('value' in descriptor) walk(descriptor.value);
        }
      }
    } catch {
      // passed over
    }
  };
  walk(args);
  if (global.gc) global.gc();
}

// A change at one path: a value, the field missing, or a getter that throws.
const changes = [
  ...values.map(([label, make]) => ({
    label,
    apply: (parent, key) => { parent[key] = make(); },
  })),
  { label: 'missing', apply: (parent, key) => { delete parent[key]; } },
  {
    label: 'throwing getter',
    apply: (parent, key) => Object.defineProperty(parent, key, { get() { throw thrownByInput; }, configurable: true }),
  },
];

// A getter that keeps its field's value but first detaches the arguments'
// Float32Arrays, once the reading has begun. The collections it forces slow
// down whatever runs after them, so these cases come last.
const detachingGetter = {
  label: 'getter that detaches every Float32Array',
  apply: (parent, key, args) => {
    const value = parent[key];
    Object.defineProperty(parent, key, { get() { detachAll(args); return value; }, configurable: true });
  },
};

// Every path with every change (by default the values, missing and the
// throwing getter), then `randomCases` cases that make two to four of those
// at once. Each case calls `invoke` with fresh arguments.
function* casesOf(name, makeArgs, invoke, { seed = 0, randomCases = 0, only = changes } = {}) {
  const paths = pathsOf(makeArgs());
  for (const path of paths) {
    for (const change of only) {
      yield {
        name: `${name} ${pathName(path)} = ${change.label}`,
        call: () => {
          const args = makeArgs();
          change.apply(parentOf(args, path), path.at(-1), args);
          return invoke(args);
        },
      };
    }
  }
  const random = seededRandom(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  for (let index = 0; index < randomCases; index += 1) {
    const picks = Array.from({ length: 2 + Math.floor(random() * 3) }, () => [pick(paths), pick(changes)]);
    yield {
      name: `${name} seed ${seed} case ${index}: ${picks.map(([path, change]) => `${pathName(path)} = ${change.label}`).join(', ')}`,
      call: () => {
        const args = makeArgs();
        for (const [path, change] of picks) {
          // An earlier change may have replaced a parent by something without fields.
          try {
            change.apply(parentOf(args, path), path.at(-1), args);
          } catch {
            // the change does not apply
          }
        }
        return invoke(args);
      },
    };
  }
}

// What a call did wrong, or null: it must throw an Error (its own, or one
// the host or the input raised) or what the input itself threw, or give a
// Promise that settles in time with an object or an Error with a code.
async function faultOf(call, checkResult, settleMs) {
  let returned;
  try {
    returned = call();
  } catch (error) {
    return error === thrownByInput || error instanceof Error ? null : `threw ${String(error)}`;
  }
  if (!(returned instanceof Promise)) return checkResult ? checkResult(returned) : null;
  let timer;
  const timeout = new Promise((resolve) => { timer = setTimeout(resolve, settleMs, 'did not settle'); });
  const settled = returned.then(
    (value) => {
      if (value === null || typeof value !== 'object') return `resolved with ${String(value)}`;
      return checkResult ? checkResult(value) : null;
    },
    (error) => (error instanceof Error && typeof error.code === 'string' ? null : `rejected with ${String(error)}`),
  );
  const fault = await Promise.race([settled, timeout]);
  clearTimeout(timer);
  return fault;
}

// In the child: runs the cases, `concurrency` at a time, and writes the
// report. Each case's start and end are written as they happen (writes to a
// pipe are synchronous), so that a crash names the cases in flight.
// `checkResult` gives a fault of what a call returned or resolved with, or null.
async function runCases(cases, { checkResult, settleMs = 30000, concurrency = 4 } = {}) {
  const faults = [];
  let count = 0;
  let stopped = false;
  const iterator = cases[Symbol.iterator]();
  const lane = async () => {
    for (let next = iterator.next(); !next.done && !stopped; next = iterator.next()) {
      const id = count;
      count += 1;
      fs.writeSync(1, `start ${id} ${next.value.name}\n`);
      const fault = await faultOf(next.value.call, checkResult, settleMs);
      fs.writeSync(1, `end ${id}\n`);
      if (fault) {
        faults.push(`${next.value.name}: ${fault}`);
        stopped ||= fault === 'did not settle';
      }
    }
  };
  await Promise.all(Array.from({ length: concurrency }, lane));
  fs.writeSync(1, `${JSON.stringify({ count, faults })}\n`);
  if (stopped) process.exit(0);  // the call that hangs would hold the process
}

// In the parent: runs the child script and gives its report; a child that
// died names the cases it was running.
function runChild(script, env, timeoutMs) {
  return new Promise((resolve) => {
    execFile(process.execPath, ['--expose-gc', script], { env: { ...process.env, ...env }, timeout: timeoutMs, maxBuffer: 1 << 28 },
      (error, stdout, stderr) => {
        const lines = stdout.trim().split('\n');
        const last = lines.at(-1) || '';
        if (!error && last.startsWith('{')) {
          resolve(JSON.parse(last));
          return;
        }
        const running = new Map();
        for (const line of lines) {
          const [, event, id, name] = /^(start|end) (\d+) ?(.*)$/.exec(line) || [];
          if (event === 'start') running.set(id, name);
          else if (event === 'end') running.delete(id);
        }
        const how = error && error.killed ? `was stopped after ${timeoutMs} ms` : `died (${error ? error.signal || error.code : 'no report'})`;
        resolve({
          count: lines.filter((line) => line.startsWith('start ')).length,
          faults: [`the child ${how} while running: ${[...running.values()].join(' | ')}\n${stderr.slice(-2000)}`],
        });
      });
  });
}

module.exports = { casesOf, detachingGetter, runCases, runChild };
