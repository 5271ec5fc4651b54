#!/usr/bin/env node
// Times the JavaScript style-expression evaluator (pinned in package.json
// beside this file) on the workload of bench/expression.cpp and prints one
// JSON line: {"expression": ID, "evalNs": ns per evaluation, "compileNs": ns
// per compilation, ...}, or {"error": TEXT} with exit code 2.
//
//   node run.cjs --modules DIR --only a|b|c|filter
//   node run.cjs --modules DIR --dump OUT     (features.ndjson, answers.tsv)
//
// DIR is the folder the pinned package.json was installed into. The
// features are generated from a fixed seed with the same generator as the
// C++ side (mulberry32 over weighted tables), so both evaluate the same
// data; --dump writes them with this evaluator's answers, which the C++ side
// checks one by one. One expression per process keeps the evaluator's call
// sites monomorphic for the JIT: the peer at its best. "hotNs" times the same
// number of evaluations over the first 1,000 features only (cache-hot).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');
const { parseArgs } = require('node:util');

const { values: opt } = parseArgs({
  options: {
    modules: { type: 'string' },
    only: { type: 'string' },
    dump: { type: 'string' },
    features: { type: 'string', default: '100000' },
    rounds: { type: 'string', default: '5' },
    warmup: { type: 'string', default: '3' },
    compiles: { type: 'string', default: '10000' },
  },
});

function fail(message) {
  console.log(JSON.stringify({ error: message }));
  process.exit(2);
}

if (!opt.modules) fail('--modules DIR is required');
const load = createRequire(path.join(path.resolve(opt.modules), 'package.json'));
const style = load('@maplibre/maplibre-gl-style-spec');
const version = load('@maplibre/maplibre-gl-style-spec/package.json').version;

const kFeatures = Number(opt.features);
const kRounds = Number(opt.rounds);
const kWarmup = Number(opt.warmup);
const kCompiles = Number(opt.compiles);
const kZoom = 7.5;
const kSeed = 20261221;

// The workload; bench/expression.cpp holds the same tables.
const kExpressions = {
  a: ['interpolate', ['linear'], ['zoom'], 0, ['get', 'w'], 10, ['*', 2, ['get', 'w']], 20, ['*', 4, ['get', 'w']]],
  b: ['match', ['get', 'class'], 'motorway', 5, 'trunk', 4, ['primary', 'secondary'], 3, 1],
  c: ['case', ['==', ['get', 'type'], 'a'], ['+', ['get', 'x'], 1], ['>', ['get', 'x'], 10], ['*', ['get', 'x'], 2], 0],
  filter: ['all', ['==', ['geometry-type'], 'LineString'],
    ['in', ['get', 'class'], ['literal', ['motorway', 'trunk', 'primary']]], ['>=', ['zoom'], 5]],
};
const kClasses = [['motorway', 4], ['trunk', 5], ['primary', 10], ['secondary', 12], ['tertiary', 14],
  ['residential', 30], ['service', 15], ['path', 6], ['track', 4]];
const kTypes = [['a', 40], ['b', 35], ['c', 25]];
const kGeometries = [[1, 15], [2, 60], [3, 25]];

function mulberry32(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let z = state;
    z = Math.imul(z ^ (z >>> 15), z | 1);
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  };
}

function pick(next, table) {
  let total = 0;
  for (const entry of table) total += entry[1];
  let x = next() * total;
  for (const [value, weight] of table) {
    x -= weight;
    if (x < 0) return value;
  }
  return table[table.length - 1][0];
}

function makeFeatures(count) {
  const next = mulberry32(kSeed);
  const out = [];
  for (let i = 0; i < count; i++) {
    const type = pick(next, kGeometries);
    const w = Math.round((0.5 + next() * 9.5) * 100) / 100;
    const cls = pick(next, kClasses);
    const kind = pick(next, kTypes);
    const x = Math.round(next() * 2000) / 100;
    out.push({ type, properties: { w, class: cls, type: kind, x } });
  }
  return out;
}

// The paint property the three number expressions stand in for: line-width
// (interpolatable, data-driven), compiled with its own type and default.
const lineWidth = style.latest.paint_line['line-width'];
function compile(id) {
  if (id === 'filter') return style.featureFilter(kExpressions.filter, 'layers[0].filter');
  const made = style.expression.createPropertyExpression(kExpressions[id], 'layers[0].paint.line-width', lineWidth);
  if (made.result !== 'success') fail(`${id}: ${JSON.stringify(made.value)}`);
  return made.value;
}
function evaluator(id) {
  const compiled = compile(id);
  return id === 'filter' ? (g, f) => compiled.filter(g, f) : (g, f) => compiled.evaluate(g, f);
}

const median = (values) => {
  const s = [...values].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const now = () => process.hrtime.bigint();

function timeEvaluation(fn, features) {
  const globals = { zoom: kZoom };
  let sink = 0;
  for (let w = 0; w < kWarmup; w++) for (const f of features) sink += +fn(globals, f);
  const rounds = [];
  for (let r = 0; r < kRounds; r++) {
    const start = now();
    for (const f of features) sink += +fn(globals, f);
    rounds.push(Number(now() - start) / features.length);
  }
  return { ns: median(rounds), sink };
}

function timeCompilation(id) {
  let kept = null;
  for (let i = 0; i < 1000; i++) kept = compile(id);
  const rounds = [];
  for (let r = 0; r < kRounds; r++) {
    const start = now();
    for (let i = 0; i < kCompiles; i++) kept = compile(id);
    rounds.push(Number(now() - start) / kCompiles);
  }
  return { ns: median(rounds), kept: kept !== null };
}

function main() {
  const features = makeFeatures(kFeatures);
  if (opt.dump) {
    fs.mkdirSync(opt.dump, { recursive: true });
    const lines = features.map((f, i) => JSON.stringify({ i, type: f.type, properties: f.properties }));
    fs.writeFileSync(path.join(opt.dump, 'features.ndjson'), lines.join('\n') + '\n');
    const ids = ['a', 'b', 'c', 'filter'];
    const fns = ids.map(evaluator);
    const globals = { zoom: kZoom };
    const rows = ['i\t' + ids.join('\t')];
    features.forEach((f, i) => rows.push(`${i}\t${fns.map((fn) => String(fn(globals, f))).join('\t')}`));
    fs.writeFileSync(path.join(opt.dump, 'answers.tsv'), rows.join('\n') + '\n');
    console.log(JSON.stringify({ dumped: opt.dump, features: features.length, version }));
    return;
  }
  const id = opt.only;
  if (!(id in kExpressions)) fail(`--only takes a, b, c or filter, not ${id}`);
  const fn = evaluator(id);
  const evaluation = timeEvaluation(fn, features);
  const hot = [];
  for (let i = 0; i < features.length; i++) hot.push(features[i % Math.min(1000, features.length)]);
  const hotEvaluation = timeEvaluation(fn, hot);
  const compilation = timeCompilation(id);
  console.log(JSON.stringify({
    expression: id, evalNs: evaluation.ns, hotNs: hotEvaluation.ns, compileNs: compilation.ns, version, node: process.version,
    features: features.length, sink: evaluation.sink + hotEvaluation.sink,
  }));
}

main();
