#!/usr/bin/env node
// Speed of the page in the test browser: for each benchmark input (bench/gen.py's
// manifest), in the default and the final format, the time from choosing the
// file to the first frame painted with its listing, as the page measures it,
// split into reading the file, the disassembly (WebAssembly), building the
// linked view and painting; then, on that listing, the time from a user's
// action to the next painted frame for the outline (a filter typed), the
// search (a query typed, and the step to the next match) and go-to (a far
// address, a far label); and a million instructions run on the page's
// calculator with the screen drawn. The median of --repeats runs.
//
//   node web/test/bench.mjs --page build/wasm/web --manifest DIR/manifest.json
//                           [--repeats 5] [--bar-ms 1000] [--answer-ms 100] [--run-ms 100]
//
// Prints a Markdown table; exit status 1 when an input misses a bar.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chooseImage, chromiumPath, launch, quiet, runCount, serve, settled } from './harness.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) {
    if (fallback === undefined) throw new Error('missing --' + name);
    return fallback;
  }
  return process.argv[i + 1];
}
const PAGE = path.resolve(option('page'));
const manifest = JSON.parse(fs.readFileSync(option('manifest'), 'utf8'));
const REPEATS = Number(option('repeats', '5'));
const BAR_MS = Number(option('bar-ms', '1000'));
const ANSWER_MS = Number(option('answer-ms', '100'));
const RUN_MS = Number(option('run-ms', '100'));
// The run on the page: a shipped example under random keys for a budget of
// a million instructions (it neither returns nor waits before then).
const RUN_EXAMPLE = 'usgame.85s';
const RUN_OPTIONS = '--keys=random:1 --steps=1000000 --skip-unknown';

// The time from an action on a control of the page to the next painted frame:
// a value typed into `id` (an input event), or with `submit` the form sent
// (Enter), or with `click` the button pressed.
async function answer(page, how, id, value) {
  return page.evaluate(async (how, id, value) => {
    const el = document.getElementById(id);
    const t0 = performance.now();
    if (how === 'click') el.click();
    else {
      el.value = value;
      if (how === 'submit') el.form.requestSubmit();
      else el.dispatchEvent(new Event('input', { bubbles: true }));
    }
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - t0;
  }, how, id, value);
}

async function clear(page, id) {
  await page.evaluate((id) => {
    const el = document.getElementById(id);
    el.value = '';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, id);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function setControls(page, zshell, final) {
  await page.evaluate((want) => {
    for (const [id, on] of Object.entries(want)) {
      const el = document.getElementById(id);
      if (el.checked !== on) el.click();
    }
  }, { n: zshell, f: final });
}

// A fresh path for each choice, so that the file input always sees a change.
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-bench-'));
let serial = 0;
function stage(file) {
  const dir = path.join(WORK, String(++serial));
  fs.mkdirSync(dir);
  const copy = path.join(dir, path.basename(file));
  fs.copyFileSync(file, copy);
  return copy;
}

const server = await serve(PAGE);
const { browser, close } = await launch();
const rows = [];
let runRow = null;
let missed = 0;
try {
  const page = await browser.newPage();
  await page.goto(server.origin + '/', { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout: 30000 });
  for (const rec of manifest) {
    if (rec.header) {
      await page.$('#header').then((el) => el.uploadFile(rec.header));
      await quiet(page);
    }
    for (const final of [false, true]) {
      await setControls(page, rec.zshell, final);
      await quiet(page);
      const samples = [];
      let lines = 0;
      let bytes = 0;
      for (let i = 0; i <= REPEATS; i++) {
        const before = await runCount(page);
        await chooseImage(page, stage(rec.image));
        await settled(page, before);
        const t = await page.waitForFunction(() => {
          const t = window.tolvanePage.timings();
          return t && t.total !== null && t;
        }, { timeout: 30000 }).then((h) => h.jsonValue());
        const shown = await page.evaluate(() => ({
          status: document.getElementById('status').dataset.status,
          lines: document.getElementById('listing').textContent.split('\n').length - 1,
          bytes: window.tolvanePage.result().out.length,
        }));
        if (shown.status !== '0') throw new Error(rec.name + ': exit status ' + shown.status);
        lines = shown.lines;
        bytes = shown.bytes;
        // On this listing: the outline, the search and go-to, each from the
        // action to the painted frame. Go-to goes first, as a user would on a
        // fresh listing.
        const far = await page.evaluate(() => {
          const text = document.getElementById('listing').textContent;
          const defs = text.match(/^[A-Za-z_][A-Za-z0-9_]*(?=:)/gm) || [];
          return defs[Math.floor(defs.length * 0.9)] || '';
        });
        const address = '$' + Math.floor(rec.program * 0.9).toString(16).toUpperCase().padStart(4, '0');
        // The page learns the lines' addresses right after the paint, from
        // the model of the lines; that time is shown too.
        await page.waitForFunction(() => window.tolvanePage.timings().addresses !== null);
        const a = {};
        a.address = await answer(page, 'submit', 'goto', address);
        a.label = await answer(page, 'submit', 'goto', far);
        a.outline = await answer(page, 'input', 'outline-filter', far.slice(0, 4));
        await clear(page, 'outline-filter');
        a.find = await answer(page, 'input', 'find', 'call');
        a.next = await answer(page, 'click', 'find-next');
        await clear(page, 'find');
        if (i > 0) samples.push(Object.assign({}, t, a));  // the first run warms the page up
      }
      const m = (k) => median(samples.map((s) => s[k]));
      const total = m('total');
      const answers = ['outline', 'find', 'next', 'address', 'label'].map(m);
      const ok = total < BAR_MS && answers.every((x) => x < ANSWER_MS);
      if (!ok) missed++;
      rows.push([rec.name, final ? 'final' : 'default', lines.toLocaleString('en'),
        Math.round(bytes / 1024).toLocaleString('en'), m('read').toFixed(1), m('run').toFixed(1),
        m('view').toFixed(1), m('paint').toFixed(1), total.toFixed(1), m('addresses').toFixed(1), ...answers.map((x) => x.toFixed(1)),
        ok ? 'PASS' : '**MISS**']);
    }
    if (rec.header) {
      await page.click('#header-reset');
      await quiet(page);
    }
  }
  // The run: a million instructions on the page's calculator, then the
  // screen, the log and the executed lines drawn.
  await setControls(page, false, false);
  const before = await runCount(page);
  await page.$eval('#example-list button[data-name="' + RUN_EXAMPLE + '"]', (b) => b.click());
  await settled(page, before);
  await page.evaluate((options) => {
    document.getElementById('calc').open = true;
    document.getElementById('run-options').value = options;
  }, RUN_OPTIONS);
  const runs = [];
  for (let i = 0; i <= REPEATS; i++) {
    const r = await page.evaluate(() => {
      document.getElementById('run-restart').click();
      return window.tolvanePage.runToEnd();
    });
    if (r.status.steps !== 1000000) throw new Error(RUN_EXAMPLE + ': ' + r.status.steps + ' instructions, ' + r.status.reason);
    if (i > 0) runs.push(r);
  }
  const machine = median(runs.map((r) => r.ms));
  const drawn = median(runs.map((r) => r.drawn));
  const ok = drawn < RUN_MS;
  if (!ok) missed++;
  runRow = [RUN_EXAMPLE + ' ' + RUN_OPTIONS, '1,000,000', machine.toFixed(1), drawn.toFixed(1), ok ? 'PASS' : '**MISS**'];
} finally {
  await close();
  await server.close();
  fs.rmSync(WORK, { recursive: true, force: true });
}

const version = execFileSync(chromiumPath(), ['--version'], { encoding: 'utf8' }).trim();
console.log('Page in ' + version + ', median of ' + REPEATS + ' runs: ms from choosing the file to the painted listing;'
  + ' the lines\' addresses learnt after the paint; then ms from an action to the painted frame:'
  + ' outline filter, search, next match, go to an address, go to a label\n');
console.log('| input | format | listing lines | listing KB | read ms | run ms | view ms | paint ms | total ms | addresses ms'
  + ' | outline ms | search ms | next ms | go-to $ ms | go-to label ms | total < ' + BAR_MS + ', answers < ' + ANSWER_MS + ' ms |');
console.log('|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|');
for (const r of rows) console.log('| ' + r.join(' | ') + ' |');
console.log('\nThe run on the page\'s calculator, median of ' + REPEATS + ' runs: ms for the instructions alone, and with the screen, the log and the executed lines drawn\n');
console.log('| run | instructions | machine ms | drawn ms | drawn < ' + RUN_MS + ' ms |');
console.log('|---|---:|---:|---:|---|');
console.log('| ' + runRow.join(' | ') + ' |');
process.exit(missed ? 1 : 0);
