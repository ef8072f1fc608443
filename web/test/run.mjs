// The program run on the page against tolvane-run: every shipped example,
// under a key script, ends as the command line's run ends (the same reason,
// the same instructions) and with the same screen, pixel for pixel, read from
// the page's canvas and from `tolvane-run --screen`. Then the run view by
// hand: the keypad clicked and typed on, step, pause, run to the next key
// wait, the log going to the listing, the executed lines marked, the run
// used in the listing, at three screen sizes with screenshots.
//
//   node web/test/run.mjs --page build/wasm/web --tolvane build/release/tolvane
//        --run build/release/tolvane-run --root . --out DIR
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';
import { launch, quiet, serve, settled, runCount } from './harness.mjs';
import { OUT, PAGE, ROOT, WORK, check, finish, recovery } from './pagecheck.mjs';

function option(name) {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error('missing --' + name);
  return path.resolve(process.argv[i + 1]);
}
const RUN = option('run');
const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Accessibility faults of the serious and critical levels (axe-core).
async function axe(page) {
  await page.evaluate(AXE);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ': ' + v.help + ' (' + v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ') + ')');
}

// Each shipped example and a key script, as tests/run/run_examples.py plays
// them, and the same examples under other scripts.
const CASES = [
  ['tiny.85s', ''],
  ['zsdemo.85s', ''],
  ['zsdraw.85s', ''],
  ['menu.85s', ''],
  ['menu.85s', "--keys='down enter'"],
  ['demo.85s', '--skip-unknown'],
  ['usgame.85s', "--keys='down down down clear'"],
  ['usgame.85s', "--keys='down right wait=300 up clear'"],
  ['usgame.85s', '--keys=down'],
  ['usgame.85s', '--keys=random:1 --steps=1000000 --skip-unknown'],
  ['zslevel.85s', '--keys=down'],
  ['zslevel.85s', '--keys=random:3 --steps=200000'],
];

// Words as a shell reads them: --keys='a b' is one word.
function words(text) {
  return (text.match(/(?:[^\s']+|'[^']*')+/g) || []).map((w) => w.replace(/'/g, ''));
}

// The dark pixels (1) of a PNG screen of tolvane-run: a palette image
// enlarged, index 1 dark; one value a calculator pixel.
function pngPixels(file) {
  const b = fs.readFileSync(file);
  let p = 8;
  let width = 0;
  let height = 0;
  let depth = 0;
  const data = [];
  while (p < b.length) {
    const len = b.readUInt32BE(p);
    const type = b.toString('latin1', p + 4, p + 8);
    if (type === 'IHDR') {
      width = b.readUInt32BE(p + 8);
      height = b.readUInt32BE(p + 12);
      depth = b[p + 16];
      assert.ok([1, 2, 4, 8].includes(depth), 'bit depth');
      assert.equal(b[p + 17], 3, 'palette colour');
    }
    if (type === 'IDAT') data.push(b.subarray(p + 8, p + 8 + len));
    p += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = Math.ceil(width * depth / 8) + 1;
  const scale = width / 128;
  assert.equal(height, 64 * scale);
  const out = [];
  for (let y = 0; y < 64; y++) {
    const row = y * scale * stride;
    assert.equal(raw[row], 0, 'filter type');
    for (let x = 0; x < 128; x++) {
      const px = x * scale;
      const bit = px * depth;
      const byte = raw[row + 1 + (bit >> 3)];
      out.push(((byte >> (8 - depth - (bit & 7))) & ((1 << depth) - 1)) === 1 ? 1 : 0);
    }
  }
  return out;
}

function cliRun(example, options) {
  const png = path.join(WORK, 'screen-' + Math.random().toString(36).slice(2) + '.png');
  const r = spawnSync(RUN, [path.join(ROOT, 'examples', example)].concat(words(options), ['--screen=' + png]), { timeout: 60000 });
  const err = r.stderr.toString();
  const lines = err.trimEnd().split('\n');
  return { status: r.status, err, reason: lines[lines.length - 1].replace(/^end: /, ''), pixels: pngPixels(png) };
}

function diff(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
  return n;
}

const server = await serve(PAGE);
const { browser, close } = await launch();
const page = await browser.newPage();
const errors = [];
page.on('pageerror', (e) => errors.push(String(e)));

async function fresh() {
  await page.goto(server.origin + '/index.html');
  await page.waitForFunction(() => window.tolvanePage && window.tolvanePage.module() && document.querySelector('#example-list button'));
  await quiet(page);
}
recovery.afterFailure = fresh;

async function example(name) {
  const before = await runCount(page);
  // by script: on a narrow screen the list is behind the panel's button
  await page.$eval('#example-list button[data-name="' + name + '"]', (b) => b.click());
  await settled(page, before);
}

async function openRun() {
  await page.$eval('#calc', (d) => { d.open = true; });
}

async function setOptions(text) {
  await page.$eval('#run-options', (el, t) => { el.value = t; }, text);
}

await fresh();

// The shipped examples are all in the table above.
await check('every shipped example is played', async () => {
  const shipped = fs.readdirSync(path.join(ROOT, 'examples')).filter((n) => n.endsWith('.85s')).sort();
  assert.deepEqual([...new Set(CASES.map((c) => c[0]))].sort(), shipped);
});

for (const [name, options] of CASES) {
  await check(name + ' ' + (options || '(no keys)') + ': the page\'s run ends as tolvane-run\'s, on the same screen pixel for pixel', async () => {
    await example(name);
    await openRun();
    await setOptions(options);
    const got = await page.evaluate(() => window.tolvanePage.runToEnd());
    const pixels = await page.evaluate(() => window.tolvanePage.screenPixels());
    const cli = cliRun(name, options);
    const end = { returned: 0, budget: 10, keys: 10, stopped: 11 }[got.status.end];
    if (options === '') {
      // without a script the page waits for the user's key where the command line ends
      assert.ok(got.status.ended || got.status.waiting, 'ended or waiting');
      if (got.status.ended) assert.equal(end, cli.status);
    } else {
      assert.ok(got.status.ended, 'the run ended');
      assert.equal(end, cli.status, 'exit status');
      assert.equal(got.status.reason, cli.reason, 'reason');
    }
    if (got.status.ended) assert.equal(diff(pixels, cli.pixels), 0, 'pixels that differ');
    const log = await page.$$eval('#run-log li', (els) => els.map((e) => e.textContent));
    if (got.status.ended) assert.equal(log.join('\n') + '\n', cli.err, 'the log');
    assert.match(await page.$eval('#run-status', (e) => e.textContent), got.status.ended ? /^ended · exit status \d+ · / : /wait/);
  });
}

await check('the run by hand: Run waits for a key, the keypad and the keyboard press keys, the run ends as the script\'s', async () => {
  await example('usgame.85s');
  await openRun();
  await setOptions('');
  await page.click('#run-restart');
  await page.click('#run-go');
  await page.waitForFunction(() => window.tolvanePage.runStatus().idle, { timeout: 10000 });
  const idleAt = await page.evaluate(() => window.tolvanePage.runStatus().tstates);
  // the program goes on looking for a key, and calculator time passes
  await page.waitForFunction((t) => window.tolvanePage.runStatus().tstates > t + 600000, { timeout: 10000 }, idleAt);
  await page.waitForFunction(() => /^waiting for a key/.test(document.getElementById('run-status').textContent), { timeout: 10000 });
  // down by a click on the keypad, down by the keyboard on the screen, then down and clear
  const key = async (k) => {
    const b = await page.$('.calckey[data-key="' + k + '"]');
    const box = await b.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await new Promise((r) => setTimeout(r, 120));
    await page.mouse.up();
    await page.waitForFunction(() => window.tolvanePage.runStatus().idle || window.tolvanePage.runStatus().ended, { timeout: 10000 });
  };
  await key('down');
  await page.waitForFunction(() => (document.getElementById('run-log').textContent.match(/read by/g) || []).length === 1, { timeout: 10000 });
  await page.focus('#calc-screen');
  await page.keyboard.down('ArrowDown');
  await new Promise((r) => setTimeout(r, 120));
  await page.keyboard.up('ArrowDown');
  await page.waitForFunction(() => (document.getElementById('run-log').textContent.match(/read by/g) || []).length === 2, { timeout: 10000 });
  await key('down');
  await page.waitForFunction(() => (document.getElementById('run-log').textContent.match(/read by/g) || []).length === 3, { timeout: 10000 });
  await page.screenshot({ path: path.join(OUT, 'run-by-hand-1440.png') });
  await page.keyboard.press('Backspace');  // CLEAR
  await page.waitForFunction(() => window.tolvanePage.runStatus().ended, { timeout: 10000 });
  // The user's keys went in as a script's keys do, one at each wait. (A
  // key pressed by hand reaches the program at its next poll after the
  // press, as on the calculator; a script's key is there at the first, so
  // the screens may differ in what the program drew while it saw no key.)
  const cli = cliRun('usgame.85s', "--keys='down down down clear'");
  const log = await page.$$eval('#run-log li', (els) => els.map((e) => e.textContent));
  const keyLines = (lines) => lines.filter((l) => / pressed$| read by /.test(l));
  assert.deepEqual(keyLines(log), keyLines(cli.err.trimEnd().split('\n')));
  assert.match(await page.$eval('#run-status', (e) => e.textContent), /^ended · exit status 0 · returned to the shell/);
  // the page's shortcuts rest while the screen has the focus: "/" did not go to Find
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'find');
});

await check('step, pause and run to the next key wait; the log goes to the listing; the executed lines are marked', async () => {
  await example('usgame.85s');
  await openRun();
  await setOptions("--keys='down down down clear'");
  await page.click('#run-restart');
  await page.click('#run-step');
  assert.equal(await page.evaluate(() => window.tolvanePage.runStatus().steps), 1);
  // the second step is the shell's ROM_CALL of CLEARLCD, counted as
  // tolvane-run's budget counts it: the call and the routine's work (1024 bytes)
  await page.click('#run-step');
  assert.equal(await page.evaluate(() => window.tolvanePage.runStatus().steps), 2 + 1024);
  await page.click('#run-wait');
  await page.waitForFunction(() => document.getElementById('run-log').textContent.includes('pressed'), { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('calc').dataset.mode === 'paused', { timeout: 10000 });
  const log = await page.$$eval('#run-log li', (els) => els.map((e) => e.textContent));
  assert.ok(log.some((l) => /pressed/.test(l)), 'a key of the script went in at the wait: ' + log.join(' | '));
  // a call in the log goes to its line
  const call = await page.$('#run-log .logcall');
  assert.ok(call, 'a call in the log');
  const at = await call.evaluate((b) => Number(b.dataset.at));
  await call.click();
  const line = await page.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.textContent);
  assert.match(line, new RegExp('@ \\$' + at.toString(16).toUpperCase().padStart(4, '0')), 'the line gone to: ' + line);
  // Run at the calculator's speed, then Pause
  await page.click('#run-go');
  await page.click('#run-pause');
  await page.evaluate(() => window.tolvanePage.runToEnd());
  const marked = await page.$eval('#listing', (e) => Number(e.dataset.ran));
  assert.ok(marked > 10, 'executed lines marked: ' + marked);
  await page.screenshot({ path: path.join(OUT, 'run-marks-1440.png') });
});

await check('"Use this run in the listing" lists again with --infer and the run\'s trace', async () => {
  await example('usgame.85s');
  await openRun();
  await setOptions("--keys='down down down clear'");
  await page.click('#run-restart');
  await page.evaluate(() => window.tolvanePage.runToEnd());
  assert.equal(await page.$eval('#run-use', (b) => b.hidden), false, 'the tool takes --trace');
  const before = await runCount(page);
  await page.click('#run-use');
  await settled(page, before);
  const command = await page.$eval('#command', (e) => e.textContent);
  assert.match(command, /--infer/);
  assert.match(command, /--trace=page-run\.trace/);
  assert.equal(await page.$eval('#status', (e) => e.dataset.status), '0', await page.$eval('#messages', (e) => e.textContent));
  // the trace is the one tolvane-run writes for the same keys
  const trace = await page.evaluate(() => window.tolvanePage.runTrace());
  const file = path.join(WORK, 'cli.trace');
  spawnSync(RUN, [path.join(ROOT, 'examples/usgame.85s'), '--keys=down down down clear', '--trace=' + file, '--quiet']);
  assert.equal(trace, fs.readFileSync(file, 'utf8'));
  await page.click('#run-unuse');
});

for (const [w, h] of [[1440, 900], [1280, 720], [390, 844]]) {
  await check(w + 'x' + h + ': the run view fits, its controls are reachable by Tab, the screen is drawn sharp, no serious accessibility fault', async () => {
    await page.setViewport({ width: w, height: h });
    await example('zsdraw.85s');
    await openRun();
    await setOptions('');
    await page.evaluate(() => window.tolvanePage.runToEnd());
    await page.$eval('#calc', (e) => e.scrollIntoView());
    const r = await page.$eval('#calc-screen', (e) => {
      const b = e.getBoundingClientRect();
      return { w: b.width, right: b.right, rendering: getComputedStyle(e).imageRendering };
    });
    assert.ok(r.w >= 256, 'enlarged: ' + r.w);
    assert.ok(r.right <= w, 'in the width');
    assert.equal(r.rendering, 'pixelated');
    // the legend open: every key of the keypad and its computer keys
    await page.$eval('#calc .legend', (d) => { d.open = true; });
    assert.equal(await page.$$eval('#keypad-legend dd', (e) => e.length), 50);
    assert.deepEqual(await axe(page), [], 'accessibility with the run view open');
    await page.$eval('#calc-screen', (e) => e.scrollIntoView());
    await page.screenshot({ path: path.join(OUT, 'run-' + w + 'x' + h + '.png') });
    await example('zsdraw.85s');
    const stops = [];
    await page.focus('#calc > summary');
    for (let i = 0; i < 16; i++) {
      stops.push(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
      await page.keyboard.press('Tab');
    }
    for (const id of ['run-go', 'run-step', 'run-wait', 'run-restart', 'run-options']) assert.ok(stops.includes(id), id + ' by Tab: ' + stops.join(' '));
    assert.ok(stops.includes('calckey'), 'the keypad by Tab');
  });
}
await page.setViewport({ width: 1440, height: 900 });

await check('no script error', async () => {
  assert.deepEqual(errors, []);
});

await close();
await server.close();
finish();
