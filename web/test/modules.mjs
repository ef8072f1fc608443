#!/usr/bin/env node
// The page's modules stay small and in layers: none is over 400 lines, and
// no module imports another that imports it back, directly or in a circle.
//
//   node web/test/modules.mjs [web]
import fs from 'node:fs';
import path from 'node:path';

const dir = path.resolve(process.argv[2] || path.join(path.dirname(new URL(import.meta.url).pathname), '..'));
const LIMIT = 400;
const modules = fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort();
const imports = new Map();
const faults = [];
for (const m of modules) {
  const text = fs.readFileSync(path.join(dir, m), 'utf8');
  const lines = text.split('\n').length - (text.endsWith('\n') ? 1 : 0);
  if (lines > LIMIT) faults.push(m + ' has ' + lines + ' lines, over ' + LIMIT);
  const deps = [...text.matchAll(/^import\s+(?:[^'";]*?\s+from\s+)?['"]\.\/([^'"]+)['"]/gm)].map((x) => x[1]);
  for (const d of deps) if (!modules.includes(d)) faults.push(m + ' imports ' + d + ', which is no module of the page');
  imports.set(m, deps.filter((d) => modules.includes(d)));
}
// A depth-first walk finds every circle once, from its first module in name order.
const state = new Map();
function walk(m, trail) {
  state.set(m, 'open');
  for (const d of imports.get(m)) {
    if (state.get(d) === 'open') faults.push('a circle: ' + trail.slice(trail.indexOf(d)).concat(d).join(' -> '));
    else if (!state.has(d)) walk(d, trail.concat(d));
  }
  state.set(m, 'done');
}
for (const m of modules) if (!state.has(m)) walk(m, [m]);
for (const f of faults) console.log('not ok - ' + f);
console.log(faults.length ? faults.length + ' faults in ' + modules.length + ' modules' : 'ok - ' + modules.length + ' modules, none over ' + LIMIT + ' lines, no circle');
process.exit(faults.length ? 1 : 0);
