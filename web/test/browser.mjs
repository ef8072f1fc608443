#!/usr/bin/env node
// The page in a real browser against the command-line tool.
//
//   node web/test/browser.mjs --page build/wasm/web --tolvane build/release/tolvane
//                             --root . --out build/wasm/browser-test
//
// Loads the built page from a static server on 127.0.0.1 and, for every
// shipped example and several option sets, sets the controls, chooses the
// file, and compares what the page shows with what the tool writes when it is
// run on the command line that the page shows: the listing byte for byte, the
// messages, the exit status. It also checks the command line itself, an
// uploaded table and header, the download, a label link and where it
// scrolls, a control file loaded and saved with cross-references shown, bad
// files, that the page asks for nothing but its own files, and saves
// screenshots into --out.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chooseImage, launch, quiet, runCount, serve, settled } from './harness.mjs';

function option(name) {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error('missing --' + name);
  return path.resolve(process.argv[i + 1]);
}
const PAGE = option('page');
const TOLVANE = option('tolvane');
const ROOT = option('root');
const OUT = option('out');
fs.mkdirSync(OUT, { recursive: true });
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-web-'));

let failures = 0;
let count = 0;
async function check(name, fn) {
  count++;
  try {
    await fn();
    console.log('ok ' + count + ' - ' + name);
  } catch (e) {
    failures++;
    console.log('not ok ' + count + ' - ' + name);
    console.log(String(e && e.stack || e).split('\n').map((l) => '    ' + l).join('\n'));
  }
}

// A POSIX shell's reading of a command line of plain and single-quoted words.
function shellSplit(line) {
  const words = [];
  const re = /'((?:[^']|'\\'')*)'|(\S+)/g;
  let m;
  while ((m = re.exec(line)) !== null) {
    words.push(m[1] !== undefined ? m[1].replace(/'\\''/g, "'") : m[2]);
  }
  return words;
}

// The tool run on the page's command line, in a directory that holds the
// shipped table and header under their default names and the given files.
function runCli(command, files) {
  const words = shellSplit(command);
  assert.equal(words[0], 'tolvane');
  const dir = fs.mkdtempSync(path.join(WORK, 'cli-'));
  fs.copyFileSync(path.join(ROOT, 'data/TASM80.TAB'), path.join(dir, 'TASM80.TAB'));
  fs.copyFileSync(path.join(ROOT, 'data/USGARD.H'), path.join(dir, 'USGARD.H'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  const r = spawnSync(TOLVANE, words.slice(1), { cwd: dir, timeout: 60000 });
  return { status: r.status, out: r.stdout, err: r.stderr, dir };
}

// A fresh path for each choice of a file, so that the input always sees a change.
let serial = 0;
function stage(name, bytes) {
  const dir = path.join(WORK, 'in-' + ++serial);
  fs.mkdirSync(dir);
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Sets the page's controls to the options in `args` (given in the order the
// page writes them) and leaves every other control at its default.
async function setOptions(page, args) {
  const want = { n: false, f: false, l: false, a: false, j: false, infer: false, s: '50', o: [], c: [], d: [] };
  for (const a of args) {
    if (a === '--infer') want.infer = true;
    else if (/^-[nflaj]$/.test(a)) want[a[1]] = true;
    else if (a.startsWith('-s')) want.s = a.slice(2);
    else if (/^-[ocd]/.test(a)) want[a[1]].push(a.slice(2));
    else throw new Error('no control for ' + a);
  }
  await page.evaluate((w) => {
    for (const id of ['n', 'f', 'l', 'a', 'j', 'infer']) {
      const el = document.getElementById(id);
      if (el.checked !== w[id]) el.click();
    }
    for (const id of ['s', 'o', 'c', 'd']) {
      const el = document.getElementById(id);
      const v = Array.isArray(w[id]) ? w[id].join(' ') : w[id];
      if (el.value !== v) {
        el.value = v;
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }
    }
  }, want);
}

async function pageState(page) {
  return page.evaluate(() => ({
    command: document.getElementById('command').textContent,
    listing: document.getElementById('listing').textContent,
    messages: document.getElementById('messages').textContent,
    status: document.getElementById('status').dataset.status,
    download: !document.getElementById('download').disabled,
    result: window.tolvanePage.result(),
  }));
}

// Chooses `bytes` as `name` with the options `args` and returns what the page shows.
async function disassemble(page, name, bytes, args) {
  await setOptions(page, args);
  await quiet(page);
  const before = await runCount(page);
  await chooseImage(page, stage(name, bytes));
  await settled(page, before);
  return pageState(page);
}

// The page's run equals the tool's on the page's command line.
function sameAsCli(shown, files) {
  const cli = runCli(shown.command, files);
  assert.equal(Number(shown.status), cli.status, 'exit status');
  assert.deepEqual(Buffer.from(shown.result.out), cli.out, 'listing bytes');
  assert.equal(shown.listing, cli.out.toString('utf8'), 'listing as shown');
  assert.equal(shown.messages, cli.err.toString('utf8'), 'messages');
  return cli;
}

// The shell's marker byte, two bytes in front of the program part.
function isZShell(bytes) {
  const programStart = bytes.readUInt16LE(55) + 64;
  return bytes[programStart - 2] === 0xfd;
}

const examples = fs.readdirSync(path.join(ROOT, 'examples')).filter((n) => n.endsWith('.85s')).sort();
const HANDLERS = ['-c009A', '-c00A2', '-c00AA'];
const COMMON = [[], ['-f'], ['-n', '-f', '-l', '-a'], ['-j', '-s0'], ['-f', '--infer']];
const SPECIFIC = {
  'demo.85s': [
    ['-f', ...HANDLERS],
    ['-f', '-l', '-a', ...HANDLERS],
    ['-o1000/0000', '-c109A'],
    ['-f', '-o0000/0000', '-o2000/0069'],
    ['-s0', ...HANDLERS, '-d00C7'],
  ],
  // Read as a Usgard program, as a user who forgets -n would.
  'zsdemo.85s': [[], ['-n', '-f', '-l']],
};

const server = await serve(PAGE);
const { browser, close } = await launch();
const page = await browser.newPage();
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(String(e)));
page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
const requested = [];
page.on('request', (r) => requested.push(r.url()));

try {
  await page.goto(server.origin + '/', { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout: 30000 });

  for (const name of examples) {
    const bytes = fs.readFileSync(path.join(ROOT, 'examples', name));
    // A ZShell program has no relocation trailer: the common option sets
    // are given with -n.
    const common = isZShell(bytes)
      ? COMMON.map((args) => (args.includes('-n') ? args : ['-n', ...args]))
      : COMMON;
    for (const args of common.concat(SPECIFIC[name] || [])) {
      await check(name + ' ' + (args.join(' ') || '(defaults)') + ': the page writes what the tool writes', async () => {
        const shown = await disassemble(page, name, bytes, args);
        assert.equal(shown.command, ['tolvane', name].concat(args).join(' '), 'command line');
        const cli = sameAsCli(shown, { [name]: bytes });
        assert.equal(cli.status, 0);
        assert.ok(shown.listing.endsWith('.END\n') || shown.listing.endsWith('.end\n'));
        assert.ok(shown.download);
      });
    }
  }

  const demo = fs.readFileSync(path.join(ROOT, 'examples/demo.85s'));

  await check('a value that does not read: the tool\'s message and status', async () => {
    const shown = await disassemble(page, 'demo.85s', demo, ['-oZZ/0000']);
    assert.equal(shown.command, 'tolvane demo.85s -oZZ/0000');
    sameAsCli(shown, { 'demo.85s': demo });
    assert.equal(shown.status, '3');
    assert.match(shown.messages, /-oZZ\/0000/);
    assert.ok(!shown.download);
  });

  await check('an uploaded table and header are used and named on the command line', async () => {
    const header = fs.readFileSync(path.join(ROOT, 'data/USGARD.H'), 'latin1').replace(/CURSOR_ROW/g, 'ROW_OF_CURSOR');
    const table = fs.readFileSync(path.join(ROOT, 'data/TASM80.TAB'));
    await page.$('#table').then((el) => el.uploadFile(stage('MINE.TAB', table)));
    await page.$('#header').then((el) => el.uploadFile(stage('my shell.h', header)));
    await quiet(page);
    assert.equal(await page.$eval('#header-kind', (e) => e.textContent), 'uploaded');
    assert.equal(await page.$eval('#table-kind', (e) => e.textContent), 'uploaded');
    const shown = await disassemble(page, 'demo.85s', demo, ['-f']);
    assert.equal(shown.command, "tolvane demo.85s -tMINE.TAB '-hmy shell.h' -f");
    sameAsCli(shown, { 'demo.85s': demo, 'MINE.TAB': table, 'my shell.h': header });
    assert.ok(shown.listing.startsWith('#include "my shell.h"\n'));
    assert.match(shown.listing, /\(ROW_OF_CURSOR\)/);
    for (const id of ['#table-reset', '#header-reset']) await page.click(id);
    await quiet(page);
    const back = await disassemble(page, 'demo.85s', demo, ['-f']);
    assert.equal(back.command, 'tolvane demo.85s -f');
    assert.ok(back.listing.startsWith('#include "USGARD.H"\n'));
  });

  await check('the download saves NAME.asm with the listing\'s bytes', async () => {
    const shown = await disassemble(page, 'demo.85s', demo, ['-f', ...HANDLERS]);
    const dir = fs.mkdtempSync(path.join(WORK, 'download-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.click('#download');
    const file = path.join(dir, 'demo.asm');
    for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(fs.readFileSync(file), runCli(shown.command, { 'demo.85s': demo }).out);
  });

  await check('a control file: loaded, on the command line, with cross-references; the run\'s own is saved', async () => {
    const ctl = fs.readFileSync(path.join(ROOT, 'examples/demo.ctl'));
    await page.$('#ctl').then((el) => el.uploadFile(stage('demo.ctl', ctl)));
    await quiet(page);
    assert.equal(await page.$eval('#ctl-name', (e) => e.textContent), 'demo.ctl');
    await page.click('#xref');
    const shown = await disassemble(page, 'demo.85s', demo, ['-f']);
    assert.equal(shown.command, 'tolvane demo.85s -f --ctl=demo.ctl --xref');
    sameAsCli(shown, { 'demo.85s': demo, 'demo.ctl': ctl });
    assert.match(shown.listing, /\n; Runs the handler of item A through the jump table\n; called by MAIN_loop_0\+2\ndispatch:\n/);
    assert.match(shown.listing, /\n\.DW\t&P4_0,&P4_1,&P4_2\n/);
    // A place in a cross-reference links to its label.
    const linked = await page.$$eval('#listing .cmt a.ref', (as) => as.map((a) => a.textContent));
    assert.ok(linked.includes('MAIN_loop_0'), 'MAIN_loop_0 is linked in a cross-reference');
    await page.screenshot({ path: path.join(OUT, 'control-file.png') });
    // Saved: the control file the tool writes on the same command line.
    const dir = fs.mkdtempSync(path.join(WORK, 'ctl-download-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.click('#save-ctl');
    const file = path.join(dir, 'demo.ctl');
    for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
    const cli = runCli(shown.command + ' --write-ctl=saved.ctl', { 'demo.85s': demo, 'demo.ctl': ctl });
    assert.equal(cli.status, 0);
    assert.deepEqual(fs.readFileSync(file), fs.readFileSync(path.join(cli.dir, 'saved.ctl')));
    assert.match(fs.readFileSync(file, 'latin1'), /\nname    008D dispatch\n/);
    // A control file that does not read: the tool's message, no listing.
    const before = await runCount(page);
    await page.$('#ctl').then((el) => el.uploadFile(stage('bad.ctl', 'frob 0010\n')));
    await settled(page, before);
    const bad = await pageState(page);
    assert.equal(bad.command, 'tolvane demo.85s -f --ctl=bad.ctl --xref');
    sameAsCli(bad, { 'demo.85s': demo, 'bad.ctl': Buffer.from('frob 0010\n') });
    assert.equal(bad.status, '3');
    assert.match(bad.messages, /^tolvane: bad\.ctl:1: unknown directive 'frob'/);
    await page.click('#ctl-reset');
    await page.click('#xref');
    await quiet(page);
    const back = await disassemble(page, 'demo.85s', demo, ['-f']);
    assert.equal(back.command, 'tolvane demo.85s -f');
  });

  await check('a label link scrolls the listing to the label\'s line, and Back returns', async () => {
    await disassemble(page, 'demo.85s', demo, []);
    const link = await page.evaluateHandle(() => [...document.querySelectorAll('#listing a.ref')]
      .find((a) => a.textContent === 'PROC_2' && a.parentNode.classList.contains('block')
        && /CALL_Z\($/.test(a.previousSibling.textContent)));
    assert.ok(link.asElement(), 'a link on CALL_Z(PROC_2)');
    assert.equal(await link.evaluate((a) => a.getAttribute('href')), '#L-PROC_2');
    await link.evaluate((a) => a.scrollIntoView({ block: 'center' }));
    const before = await page.$eval('#listing', (v) => v.scrollTop);
    await link.asElement().click();
    const at = await page.evaluate(() => {
      const view = document.getElementById('listing');
      const def = document.getElementById('L-PROC_2');
      const v = view.getBoundingClientRect();
      const d = def.getBoundingClientRect();
      const lineHeight = parseFloat(getComputedStyle(view).lineHeight);
      return { text: def.textContent, hit: def.classList.contains('hit'), top: (d.top - v.top) / lineHeight,
        bottom: v.bottom - d.bottom, scrollTop: view.scrollTop, pageScroll: window.scrollY };
    });
    assert.equal(at.text, 'PROC_2:');
    assert.ok(at.hit, 'the definition is marked');
    assert.ok(at.scrollTop > before, 'the listing scrolled down, from ' + before + ' to ' + at.scrollTop);
    assert.ok(at.top >= 1 && at.top <= 3, 'PROC_2: stands near the top of the view, at line ' + at.top);
    assert.ok(at.bottom > 0, 'inside the view');
    assert.equal(at.pageScroll, 0, 'the page around the listing stays put');
    await page.screenshot({ path: path.join(OUT, 'label-link.png') });
    await page.click('#back');
    assert.equal(await page.$eval('#listing', (v) => v.scrollTop), before);
  });

  await check('a long listing: shown whole, and a link into a far part lands on its label', async () => {
    const dir = path.join(WORK, 'gen');
    const r = spawnSync('python3', [path.join(ROOT, 'bench/gen.py'), dir, '--sizes', '16384', '--only', 'code']);
    assert.equal(r.status, 0, String(r.stderr));
    const big = fs.readFileSync(path.join(dir, 'code-16K.85s'));
    const shown = await disassemble(page, 'code-16K.85s', big, []);
    sameAsCli(shown, { 'code-16K.85s': big });
    // The first link whose label is defined far below the view.
    const far = await page.evaluate(() => {
      const view = document.getElementById('listing');
      const links = [...view.querySelectorAll('a.ref')];
      const a = links.find((l) => !document.getElementById(l.getAttribute('href').slice(1)));
      if (!a) return null;
      a.scrollIntoView({ block: 'center' });
      return { name: a.textContent, index: links.indexOf(a) };
    });
    assert.ok(far, 'a link to a label in a part not shown yet');
    await page.evaluate((i) => document.querySelectorAll('#listing a.ref')[i].click(), far.index);
    const at = await page.evaluate((name) => {
      const view = document.getElementById('listing');
      const def = document.getElementById('L-' + name);
      const lineHeight = parseFloat(getComputedStyle(view).lineHeight);
      return { text: def && def.textContent, top: def && (def.getBoundingClientRect().top - view.getBoundingClientRect().top) / lineHeight };
    }, far.name);
    assert.equal(at.text, far.name + ':');
    assert.ok(Math.abs(at.top - 2.5) <= 1, far.name + ': stands near the top of the view, at line ' + at.top);
  });

  await check('a bad file: the tool\'s message, no listing, and the page goes on working', async () => {
    const bad = Buffer.from('not a TI-85 program\n');
    const shown = await disassemble(page, 'bad.85s', bad, []);
    sameAsCli(shown, { 'bad.85s': bad });
    assert.equal(shown.status, '4');
    assert.notEqual(shown.messages, '');
    assert.equal(shown.listing, '');
    assert.ok(!shown.download);
    await page.screenshot({ path: path.join(OUT, 'bad-file.png') });
    const again = await disassemble(page, 'demo.85s', demo, ['-f']);
    assert.equal(again.status, '0');
    assert.ok(again.listing.includes('\nMAIN:\n'));
  });

  await check('the shipped examples offered on the page are the shipped files', async () => {
    const offered = await page.$$eval('#example-list button', (bs) => bs.map((b) => b.textContent));
    assert.deepEqual(offered, examples);
    await setOptions(page, ['-f']);
    await quiet(page);
    for (const name of examples) {
      const before = await runCount(page);
      await page.click('#example-list button[data-name="' + name + '"]');
      await settled(page, before);
      const shown = await pageState(page);
      assert.equal(shown.command, 'tolvane ' + name + ' -f');
      sameAsCli(shown, { [name]: fs.readFileSync(path.join(ROOT, 'examples', name)) });
    }
  });

  await check('a file dropped on the page is disassembled', async () => {
    await setOptions(page, ['-f']);
    await quiet(page);
    const before = await runCount(page);
    await page.evaluate((bytes) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(bytes)], 'dropped.85s'));
      document.querySelector('.layout').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, [...demo]);
    await settled(page, before);
    const shown = await pageState(page);
    assert.equal(shown.command, 'tolvane dropped.85s -f');
    sameAsCli(shown, { 'dropped.85s': demo });
  });

  await check('an image named like the shipped header keeps its bytes apart', async () => {
    const shown = await disassemble(page, 'USGARD.H', demo, ['-f']);
    assert.equal(shown.command, 'tolvane _USGARD.H -f');
    sameAsCli(shown, { '_USGARD.H': demo });
    assert.equal(shown.status, '0');
  });

  await check('when the disassembler stops, the page says so and starts a fresh one', async () => {
    await setOptions(page, []);
    await quiet(page);
    await page.evaluate(() => {
      window.tolvanePage.module().run = () => { throw new WebAssembly.RuntimeError('unreachable'); };
    });
    const before = await runCount(page);
    await chooseImage(page, stage('demo.85s', demo));
    await settled(page, before);
    const stopped = await pageState(page);
    assert.match(stopped.messages, /stopped on this input: unreachable/);
    assert.equal(stopped.listing, '');
    assert.ok(!stopped.download);
    const again = await disassemble(page, 'demo.85s', demo, ['-f']);
    sameAsCli(again, { 'demo.85s': demo });
    assert.equal(again.status, '0');
  });

  await check('cut and damaged images: the page writes what the tool writes', async () => {
    let seed = 85;
    const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 16;
    const inputs = [0, 1, 56, 57, 60, 100, demo.length - 1].map((n) => demo.subarray(0, n));
    for (let k = 0; k < 6; k++) {
      const damaged = Buffer.from(demo);
      for (let i = 0; i < 4 * (k + 1); i++) damaged[next() % damaged.length] = next() & 255;
      inputs.push(damaged);
    }
    for (const input of inputs) {
      for (const args of [[], ['-n', '-f']]) sameAsCli(await disassemble(page, 'cut.85s', input, args), { 'cut.85s': input });
    }
  });

  await check('a readable page: screenshot of a final listing', async () => {
    await disassemble(page, 'demo.85s', demo, ['-f', ...HANDLERS]);
    await page.$eval('.panel', (p) => { p.scrollTop = 0; });
    await page.screenshot({ path: path.join(OUT, 'page.png') });
  });

  await check('the page asks for its own files only and reports no error', async () => {
    const foreign = requested.filter((u) => !u.startsWith(server.origin + '/') && !u.startsWith('data:'));
    assert.deepEqual(foreign, []);
    assert.deepEqual(server.requests.filter((p) => !['/', '/style.css', '/tolvane.js', '/app.js'].includes(p)), []);
    assert.deepEqual(pageErrors, []);
  });
} finally {
  await close();
  await server.close();
  fs.rmSync(WORK, { recursive: true, force: true });
}

console.log(failures ? failures + ' of ' + count + ' checks failed' : 'all ' + count + ' checks passed');
console.log('screenshots: ' + OUT);
process.exit(failures ? 1 : 0);
