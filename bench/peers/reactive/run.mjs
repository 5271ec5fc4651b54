#!/usr/bin/env node
// Times alien-signals on one graph shape of bench/reactive.cpp and prints one
// JSON line: {"workload": ID, "medianNs": ns per update, ...}, or
// {"workload": ID, "error": TEXT} with exit code 2 when a check fails.
//
//   node --expose-gc run.mjs --modules DIR --workload ID [--round-ms 300] [--rounds 5]
//   node run.mjs --list
//
// DIR is the folder the pinned package.json was installed into. The shapes
// and their checks are the same as the C++ side's: every update asserts how
// often the effects ran and what they saw, inside the timed loop, so a graph
// that stops propagating fails instead of getting fast. One shape per
// process keeps every call site monomorphic for the JIT.

import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const { values: opt } = parseArgs({
  options: {
    modules: { type: 'string' },
    workload: { type: 'string' },
    list: { type: 'boolean', default: false },
    rounds: { type: 'string', default: '5' },
    'round-ms': { type: 'string', default: '300' },
    'warmup-ms': { type: 'string', default: '300' },
  },
});

class CheckError extends Error {}
const fail = (message) => {
  throw new CheckError(message);
};

// Thin layer over the library's public API: signal() is its own getter and
// setter, computed() a getter, effect() returns its stop function.
function adapter(m) {
  const { signal, computed, effect, startBatch, endBatch } = m;
  let stops = [];
  return {
    signal(v) {
      const s = signal(v);
      return [s, s];
    },
    computed: (fn) => computed(fn),
    effect(fn) {
      stops.push(effect(fn));
    },
    batch(fn) {
      startBatch();
      try {
        fn();
      } finally {
        endBatch();
      }
    },
    dispose() {
      for (const stop of stops) stop();
      stops = [];
    },
  };
}

const N_WIDE = 1000;
const SHAPES = {
  // 1,000 signals with an effect each; an update writes each alone.
  wide(L) {
    const writes = [];
    let acc = 0;
    let runs = 0;
    for (let j = 0; j < N_WIDE; j++) {
      const [read, write] = L.signal(j);
      writes.push(write);
      L.effect(() => {
        acc += read();
        runs++;
      });
    }
    const base = (N_WIDE * (N_WIDE - 1)) / 2;
    return (i) => {
      acc = 0;
      const r0 = runs;
      for (let j = 0; j < N_WIDE; j++) writes[j](i + j);
      if (runs - r0 !== N_WIDE || acc !== N_WIDE * i + base) fail(`wide ${i}: ${runs - r0} runs summing ${acc}`);
    };
  },
  // A chain of 1,000 memos, each one more than the last; one write.
  deep(L) {
    const N = 1000;
    const [read, write] = L.signal(0);
    let prev = read;
    for (let k = 0; k < N; k++) {
      const p = prev;
      prev = L.computed(() => p() + 1);
    }
    const last = prev;
    let seen;
    let runs = 0;
    L.effect(() => {
      seen = last();
      runs++;
    });
    return (i) => {
      const r0 = runs;
      write(i);
      if (runs !== r0 + 1 || seen !== i + N) fail(`deep ${i}: ${runs - r0} runs seeing ${seen}`);
    };
  },
  // One signal, 1,000 memos c_j = s + j, a memo summing them, an effect.
  diamond(L) {
    const N = 1000;
    const [read, write] = L.signal(0);
    const cs = [];
    for (let j = 0; j < N; j++) cs.push(L.computed(() => read() + j));
    const sum = L.computed(() => {
      let t = 0;
      for (let j = 0; j < N; j++) t += cs[j]();
      return t;
    });
    let seen;
    let runs = 0;
    L.effect(() => {
      seen = sum();
      runs++;
    });
    const base = (N * (N - 1)) / 2;
    return (i) => {
      const r0 = runs;
      write(i);
      if (runs !== r0 + 1 || seen !== N * i + base) fail(`diamond ${i}: ${runs - r0} runs seeing ${seen}`);
    };
  },
  // Ten memos, memo k summing the signal and memos 1..k-1 (55 edges); memo
  // k is 2^(k-1) times the signal.
  triangle(L) {
    const N = 10;
    const [read, write] = L.signal(1);
    const nodes = [read];
    for (let k = 1; k <= N; k++) {
      const deps = nodes.slice();
      const n = deps.length;
      nodes.push(
        L.computed(() => {
          let t = 0;
          for (let d = 0; d < n; d++) t += deps[d]();
          return t;
        }),
      );
    }
    const last = nodes[N];
    let seen;
    let runs = 0;
    L.effect(() => {
      seen = last();
      runs++;
    });
    const factor = 2 ** (N - 1);
    return (i) => {
      const r0 = runs;
      write(i + 1);
      if (runs !== r0 + 1 || seen !== factor * (i + 1)) fail(`triangle ${i}: ${runs - r0} runs seeing ${seen}`);
    };
  },
  // 100 signals into one memo of all values, 100 memos of one value each
  // with an effect; an update writes each signal alone and each write
  // reruns exactly one effect.
  mux(L) {
    const N = 100;
    const reads = [];
    const writes = [];
    for (let j = 0; j < N; j++) {
      const [read, write] = L.signal(j);
      reads.push(read);
      writes.push(write);
    }
    const mux = L.computed(() => {
      const o = new Array(N);
      for (let j = 0; j < N; j++) o[j] = reads[j]();
      return o;
    });
    let acc = 0;
    let runs = 0;
    for (let j = 0; j < N; j++) {
      const field = L.computed(() => mux()[j]);
      L.effect(() => {
        acc += field();
        runs++;
      });
    }
    const base = (N * (N - 1)) / 2;
    return (i) => {
      acc = 0;
      const r0 = runs;
      for (let j = 0; j < N; j++) writes[j](i + j);
      if (runs - r0 !== N || acc !== N * i + base) fail(`mux ${i}: ${runs - r0} runs summing ${acc}`);
    };
  },
  // One memo reading one signal 100 times.
  repeated(L) {
    const N = 100;
    const [read, write] = L.signal(1);
    const c = L.computed(() => {
      let t = 0;
      for (let k = 0; k < N; k++) t += read();
      return t;
    });
    let seen;
    let runs = 0;
    L.effect(() => {
      seen = c();
      runs++;
    });
    return (i) => {
      const r0 = runs;
      write(i + 1);
      if (runs !== r0 + 1 || seen !== N * (i + 1)) fail(`repeated ${i}: ${runs - r0} runs seeing ${seen}`);
    };
  },
  // A memo that reads 100 more signals (o_k = k) only while A is even.
  unstable(L) {
    const N = 100;
    const [readA, writeA] = L.signal(0);
    const others = [];
    for (let k = 0; k < N; k++) others.push(L.signal(k)[0]);
    const c = L.computed(() => {
      const a = readA();
      if (a % 2 === 0) {
        let t = a;
        for (let k = 0; k < N; k++) t += others[k]();
        return t;
      }
      return a;
    });
    let seen;
    let runs = 0;
    L.effect(() => {
      seen = c();
      runs++;
    });
    const sum = (N * (N - 1)) / 2;
    return (i) => {
      const r0 = runs;
      writeA(i);
      const expected = i % 2 === 0 ? i + sum : i;
      if (runs !== r0 + 1 || seen !== expected) fail(`unstable ${i}: ${runs - r0} runs seeing ${seen}`);
    };
  },
  // A memo returning a constant in front of a chain of 100 memos: it reruns
  // once per write and nothing behind it runs at all.
  avoidable(L) {
    const N = 100;
    const [read, write] = L.signal(0);
    let constRuns = 0;
    let chainRuns = 0;
    let prev = L.computed(() => {
      read();
      constRuns++;
      return 0;
    });
    for (let k = 0; k < N; k++) {
      const p = prev;
      prev = L.computed(() => {
        chainRuns++;
        return p() + 1;
      });
    }
    const last = prev;
    let seen;
    let runs = 0;
    L.effect(() => {
      seen = last();
      runs++;
    });
    return (i) => {
      const c0 = constRuns;
      write(i);
      if (constRuns !== c0 + 1 || chainRuns !== N || runs !== 1 || seen !== N) {
        fail(`avoidable ${i}: ${constRuns - c0} constant runs, ${chainRuns - N} chain reruns, ${runs - 1} effect reruns`);
      }
    };
  },
};

// Layers of four memos over four signals, an effect on each of the last
// four; an update writes the signals (i+1) * (1, 2, 3, 4) in one batch and
// reads the last layer back. Each layer is read once as it is built.
function cellx(layers) {
  return (L) => {
    let v = [1, 2, 3, 4];
    for (let l = 0; l < layers; l++) v = [v[1], v[0] - v[2], v[1] + v[3], v[2]];
    const [x1, x2, x3, x4] = v;
    const s = [L.signal(1), L.signal(2), L.signal(3), L.signal(4)];
    let prev = { p1: s[0][0], p2: s[1][0], p3: s[2][0], p4: s[3][0] };
    for (let l = 0; l < layers; l++) {
      const m = prev;
      prev = {
        p1: L.computed(() => m.p2()),
        p2: L.computed(() => m.p1() - m.p3()),
        p3: L.computed(() => m.p2() + m.p4()),
        p4: L.computed(() => m.p3()),
      };
      prev.p1();
      prev.p2();
      prev.p3();
      prev.p4();
    }
    const { p1, p2, p3, p4 } = prev;
    let runs = 0;
    let e1, e2, e3, e4;
    L.effect(() => { e1 = p1(); runs++; });
    L.effect(() => { e2 = p2(); runs++; });
    L.effect(() => { e3 = p3(); runs++; });
    L.effect(() => { e4 = p4(); runs++; });
    if (runs !== 4 || e1 !== x1 || e2 !== x2 || e3 !== x3 || e4 !== x4) fail(`cellx${layers}: first run saw ${[e1, e2, e3, e4]}`);
    const [w1, w2, w3, w4] = s.map((x) => x[1]);
    return (i) => {
      const k = i + 1;
      const r0 = runs;
      L.batch(() => {
        w1(k);
        w2(2 * k);
        w3(3 * k);
        w4(4 * k);
      });
      const v1 = p1(), v2 = p2(), v3 = p3(), v4 = p4();
      if (runs !== r0 + 4 || v1 !== k * x1 || v2 !== k * x2 || v3 !== k * x3 || v4 !== k * x4 ||
          e1 !== v1 || e2 !== v2 || e3 !== v3 || e4 !== v4) {
        fail(`cellx${layers} ${i}: ${runs - r0} runs, read ${[v1, v2, v3, v4]}, effects saw ${[e1, e2, e3, e4]}`);
      }
    };
  };
}
SHAPES.cellx1000 = cellx(1000);
SHAPES.cellx2500 = cellx(2500);
SHAPES.cellx5000 = cellx(5000);

if (opt.list) {
  console.log(Object.keys(SHAPES).join('\n'));
  process.exit(0);
}
const shape = SHAPES[opt.workload];
if (!shape || !opt.modules) {
  console.error(`usage: node --expose-gc run.mjs --modules DIR --workload ${Object.keys(SHAPES).join('|')}`);
  process.exit(64);
}

const require = createRequire(path.join(path.resolve(opt.modules), 'package.json'));
const entry = require.resolve('alien-signals').replace(/cjs[/\\]index\.cjs$/, 'esm/index.mjs');
const L = adapter(await import(pathToFileURL(entry).href));
const version = JSON.parse(readFileSync(path.join(path.resolve(opt.modules), 'node_modules', 'alien-signals', 'package.json'), 'utf8')).version;

const now = () => process.hrtime.bigint();
try {
  const update = shape(L);
  let i = 1;
  // Warm up; chunks double until one lasts about 10 ms.
  let chunk = 1;
  let chunkNs = 0;
  const t0 = now();
  while (Number(now() - t0) < Number(opt['warmup-ms']) * 1e6 || i < 2000) {
    const tc = now();
    for (let k = 0; k < chunk; k++) update(i++);
    chunkNs = Number(now() - tc);
    if (chunkNs < 1e7) chunk *= 2;
  }
  chunk = Math.max(1, Math.round(1e7 / (chunkNs / chunk)));
  const perRound = [];
  for (let r = 0; r < Number(opt.rounds); r++) {
    if (globalThis.gc) globalThis.gc();
    let count = 0;
    const tr = now();
    let elapsed = 0;
    do {
      for (let k = 0; k < chunk; k++) update(i++);
      count += chunk;
      elapsed = Number(now() - tr);
    } while (elapsed < Number(opt['round-ms']) * 1e6);
    perRound.push(elapsed / count);
  }
  // Teardown is not timed; a library that unlinks a very deep graph
  // recursively may run out of stack there, which says nothing of updates.
  let disposeError = null;
  try {
    L.dispose();
  } catch (e) {
    disposeError = `${e.name}: ${e.message}`;
  }
  perRound.sort((a, b) => a - b);
  const medianNs = perRound[(perRound.length - 1) >> 1];
  console.log(JSON.stringify({ workload: opt.workload, peer: 'alien-signals', version, node: process.version, medianNs, checkedUpdates: i - 1, disposeError }));
} catch (e) {
  console.log(JSON.stringify({ workload: opt.workload, error: `${e instanceof CheckError ? 'check failed' : e.name}: ${e.message}` }));
  process.exitCode = 2;
}
