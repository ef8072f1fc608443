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
    // The next check starts from a fresh page, not from what this one left.
    if (afterFailure) await afterFailure().catch((err) => console.log('    (reload failed: ' + err + ')'));
  }
}
let afterFailure = null;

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
  return page.evaluate((w) => {
    let changed = false;
    for (const id of ['n', 'f', 'l', 'a', 'j', 'infer']) {
      const el = document.getElementById(id);
      if (el.checked !== w[id]) {
        el.click();
        changed = true;
      }
    }
    for (const id of ['s', 'o', 'c', 'd']) {
      const el = document.getElementById(id);
      const v = Array.isArray(w[id]) ? w[id].join(' ') : w[id];
      if (el.value !== v) {
        el.value = v;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        changed = true;
      }
    }
    return changed;
  }, wanted(args));
}

function wanted(args) {
  const want = { n: false, f: false, l: false, a: false, j: false, infer: false, s: '50', o: [], c: [], d: [] };
  for (const a of args) {
    if (a === '--infer') want.infer = true;
    else if (/^-[nflaj]$/.test(a)) want[a[1]] = true;
    else if (a.startsWith('-s')) want.s = a.slice(2);
    else if (/^-[ocd]/.test(a)) want[a[1]].push(a.slice(2));
    else throw new Error('no control for ' + a);
  }
  return want;
}

async function pageState(page) {
  return page.evaluate(() => ({
    command: document.getElementById('command').textContent,
    view: document.getElementById('listing').textContent,
    listing: new TextDecoder().decode(new Uint8Array(window.tolvanePage.result() ? window.tolvanePage.result().out : [])),
    messages: document.getElementById('messages').textContent,
    status: document.getElementById('status').dataset.status,
    download: !document.getElementById('download').disabled,
    result: window.tolvanePage.result(),
  }));
}

// Chooses `bytes` as `name`, then sets the options `args` (the choice sets
// -n from the file's marker byte), and returns what the page shows.
async function disassemble(page, name, bytes, args) {
  await quiet(page);
  let before = await runCount(page);
  await chooseImage(page, stage(name, bytes));
  await settled(page, before);
  before = await runCount(page);
  if (await setOptions(page, args)) await settled(page, before);
  return pageState(page);
}

// The page's run equals the tool's on the page's command line.
// The listing as the page shows it: every tab as the spaces to the next of
// the listing's tab stops, eight columns apart.
function expandTabs(text) {
  return text.split('\n').map((line) => {
    const parts = line.split('\t');
    let out = parts[0];
    for (let k = 1; k < parts.length; k++) out += ' '.repeat(8 - (out.length % 8)) + parts[k];
    return out;
  }).join('\n');
}

// The messages as the page shows them: a failed run's fatal lines first.
function fatalFirst(text, failed) {
  if (!failed) return text;
  const lines = text.split('\n');
  const end = lines[lines.length - 1] === '' ? lines.pop() : null;
  const warning = (l) => l.startsWith('tolvane: warning:');
  return lines.filter((l) => !warning(l)).concat(lines.filter(warning)).join('\n') + (end === null ? '' : '\n');
}

function sameAsCli(shown, files) {
  const cli = runCli(shown.command, files);
  assert.equal(Number(shown.status), cli.status, 'exit status');
  assert.deepEqual(Buffer.from(shown.result.out), cli.out, 'listing bytes');
  assert.equal(shown.listing, cli.out.toString('utf8'), 'listing');
  assert.equal(shown.view, expandTabs(cli.out.toString('utf8')), 'listing as shown');
  assert.equal(shown.messages, fatalFirst(cli.err.toString('utf8'), cli.status !== 0), 'messages');
  return cli;
}

// The shell's marker byte, two bytes in front of the program part.
function isZShell(bytes) {
  const programStart = bytes.readUInt16LE(55) + 64;
  return bytes[programStart - 2] === 0xfd;
}

// Chooses `bytes` as `name` and leaves the options as the page sets them.
async function choose(page, name, bytes) {
  await quiet(page);
  const before = await runCount(page);
  await chooseImage(page, stage(name, bytes));
  await settled(page, before);
  return pageState(page);
}

// The line the listing marks as gone to: its index, its text, and where it
// stands in the view (in lines from the top; rows is the view's height in lines).
async function marked(page) {
  return page.evaluate(() => {
    const view = document.getElementById('listing');
    const cursor = view.querySelector('.cursor');
    if (!cursor || cursor.hidden) return null;
    const lh = parseFloat(getComputedStyle(view).lineHeight);
    const top = cursor.offsetTop;
    const block = [...view.querySelectorAll('.block')].find((b) => b.offsetTop <= top && top < b.offsetTop + b.offsetHeight);
    const line = Number(block.dataset.start) + Math.round((top - block.offsetTop) / lh);
    // The line as the listing has it (the view shows its tabs as spaces).
    const listing = new TextDecoder().decode(new Uint8Array(window.tolvanePage.result().out));
    return { line, text: listing.split('\n')[line], shown: view.textContent.split('\n')[line],
      at: (top - view.scrollTop) / lh, rows: view.clientHeight / lh };
  });
}

// Where the definition of `name` stands in the view, in lines from its top.
async function definitionAt(page, name) {
  return page.evaluate((name) => {
    const view = document.getElementById('listing');
    const def = document.getElementById('L-' + name);
    if (!def) return null;
    const lh = parseFloat(getComputedStyle(view).lineHeight);
    const v = view.getBoundingClientRect();
    const d = def.getBoundingClientRect();
    return { at: (d.top - v.top) / lh, rows: view.clientHeight / lh, hit: def.classList.contains('hit') };
  }, name);
}

// The line numbers (from 0) of every occurrence of `needle` in `text`, without case.
function linesOf(text, needle) {
  const lower = text.toLowerCase();
  const out = [];
  for (let p = lower.indexOf(needle.toLowerCase()); p >= 0; p = lower.indexOf(needle.toLowerCase(), p + needle.length)) {
    out.push(text.slice(0, p).split('\n').length - 1);
  }
  return out;
}

async function downloadInto(page, click, file) {
  const dir = fs.mkdtempSync(path.join(WORK, 'dl-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  await page.click(click);
  const target = path.join(dir, file);
  for (let i = 0; i < 100 && !fs.existsSync(target); i++) await new Promise((r) => setTimeout(r, 100));
  return fs.readFileSync(target);
}

// The words of a command line with the control file named NAME replaced by `to`
// and, with `plain`, without -o, -c and -d (which a written control file holds).
function withControl(command, to, plain) {
  return shellSplit(command).map((w) => (w.startsWith('--ctl=') ? '--ctl=' + to : w))
    .filter((w) => !plain || !/^-[ocd]/.test(w)).map((w) => (/^[A-Za-z0-9_.,/+=:@%^-]+$/.test(w) ? w : "'" + w + "'")).join(' ');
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
  afterFailure = async () => {
    await page.setViewport({ width: 1440, height: 900 });
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout: 30000 });
  };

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
    assert.ok(linked.includes('MAIN_loop_0+2'), 'the place MAIN_loop_0+2 is linked in a cross-reference');
    await page.screenshot({ path: path.join(OUT, 'control-file.png') });
    // Saved: the loaded file written onto itself by the tool on the same
    // command line (--ctl=demo.ctl --write-ctl=demo.ctl).
    const dir = fs.mkdtempSync(path.join(WORK, 'ctl-download-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.click('#save-ctl');
    const file = path.join(dir, 'demo.ctl');
    for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
    const cli = runCli(shown.command + ' --write-ctl=demo.ctl', { 'demo.85s': demo, 'demo.ctl': ctl });
    assert.equal(cli.status, 0);
    assert.deepEqual(fs.readFileSync(file), fs.readFileSync(path.join(cli.dir, 'demo.ctl')));
    assert.ok(fs.readFileSync(file, 'latin1').startsWith(ctl.toString('latin1')), 'the loaded file\'s lines come first, as they stand');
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
    // Its ";******" line stands in view above it, one line below the top.
    assert.ok(at.top >= 1.8 && at.top <= 3, 'PROC_2: stands below its ;****** line near the top, at line ' + at.top);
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
    // One line below the top stands the first of its comment lines, if any.
    const lines = shown.listing.split('\n');
    let above = 0;
    for (let i = lines.indexOf(far.name + ':') - 1; lines[i][0] === ';'; i--) above++;
    assert.ok(Math.abs(at.top - 1 - above) < 0.3, far.name + ': stands below its ' + above + ' comment lines, at line ' + at.top);
    // The outline has every label of it at once, and makes only the rows in view.
    const outline = await page.evaluate(() => ({
      count: document.getElementById('outline-count').textContent,
      rows: document.querySelectorAll('#outline-rows .outline-row').length,
    }));
    assert.ok(Number(outline.count.split(' ').pop().replace(/,/g, '')) > 200, 'outline of ' + outline.count);
    assert.ok(outline.rows < 100, outline.rows + ' rows made');
    // A far address is gone to without laying out the listing.
    const addressed = lines.filter((l) => /; @ \$[0-9A-F]{4} \/ /.test(l) && l[0] === '\t');
    const target = addressed[Math.floor(addressed.length * 0.9)];
    const a = /; @ \$([0-9A-F]{4})/.exec(target)[1];
    await page.$eval('#goto', (e, t) => { e.value = t; }, '$' + a);
    await page.click('#goto-go');
    const m = await marked(page);
    assert.equal(m.text, target);
    assert.equal(m.shown, expandTabs(target));
    const linked = await page.evaluate(() => [document.querySelectorAll('#listing .block[data-linked]').length,
      document.querySelectorAll('#listing .block').length]);
    assert.ok(linked[0] < linked[1] / 2, linked[0] + ' of ' + linked[1] + ' blocks linked');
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
      const bytes = fs.readFileSync(path.join(ROOT, 'examples', name));
      assert.equal(shown.command, 'tolvane ' + name + (isZShell(bytes) ? ' -n' : '') + ' -f', 'the shell from the marker byte');
      sameAsCli(shown, { [name]: bytes });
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


  const zsdemo = fs.readFileSync(path.join(ROOT, 'examples/zsdemo.85s'));
  const menu = fs.readFileSync(path.join(ROOT, 'examples/menu.85s'));
  const demoCtl = fs.readFileSync(path.join(ROOT, 'examples/demo.ctl'));

  await check('the shell from the marker byte: -n for ZShell, none for Usgard, kept for any other', async () => {
    await setOptions(page, []);
    let shown = await choose(page, 'zsdemo.85s', zsdemo);
    assert.equal(shown.command, 'tolvane zsdemo.85s -n');
    sameAsCli(shown, { 'zsdemo.85s': zsdemo });
    assert.equal(shown.messages, '', 'no warning: the file is read as the ZShell program it is');
    assert.ok(await page.$eval('#n', (e) => e.checked));
    shown = await choose(page, 'demo.85s', demo);
    assert.equal(shown.command, 'tolvane demo.85s');
    sameAsCli(shown, { 'demo.85s': demo });
    assert.ok(!await page.$eval('#n', (e) => e.checked));
    // The user still decides: -n off again for the ZShell file.
    shown = await disassemble(page, 'zsdemo.85s', zsdemo, []);
    assert.equal(shown.command, 'tolvane zsdemo.85s');
    sameAsCli(shown, { 'zsdemo.85s': zsdemo });
    // Another marker (Usgard 1.0's FB) leaves -n as it was, either way.
    const other = Buffer.from(demo);
    other[other.readUInt16LE(55) + 62] = 0xfb;
    for (const n of [true, false]) {
      await setOptions(page, n ? ['-n'] : []);
      await quiet(page);
      shown = await choose(page, 'other.85s', other);
      assert.equal(shown.command, 'tolvane other.85s' + (n ? ' -n' : ''));
      sameAsCli(shown, { 'other.85s': other });
    }
  });

  await check('ZSHELL.H: offered in one line for a ZShell program, used only when taken, and named with -h', async () => {
    const zshellH = fs.readFileSync(path.join(ROOT, 'data/ZSHELL.H'));
    const notice = () => page.$eval('#header-notice', (e) => !e.hidden);
    await setOptions(page, []);
    const plain = await choose(page, 'zsdemo.85s', zsdemo);
    assert.equal(plain.command, 'tolvane zsdemo.85s -n', 'the header stays the default');
    assert.ok(plain.listing.startsWith('#include "USGARD.H"\n'));
    assert.ok(await notice(), 'the ZShell program is offered ZSHELL.H');
    assert.equal(await page.$eval('#header-notice', (e) => e.textContent.trim()),
      'A ZShell program: ZSHELL.H names ZShell\'s ROM calls and RAM. Use ZSHELL.H');
    await page.screenshot({ path: path.join(OUT, 'zshell-offer.png') });
    let before = await runCount(page);
    await page.click('#header-use');
    await settled(page, before);
    let shown = await pageState(page);
    assert.equal(shown.command, 'tolvane zsdemo.85s -hZSHELL.H -n');
    sameAsCli(shown, { 'zsdemo.85s': zsdemo, 'ZSHELL.H': zshellH });
    assert.ok(shown.listing.startsWith('#include "ZSHELL.H"\n'));
    assert.notEqual(shown.listing.replace('ZSHELL.H', 'USGARD.H'), plain.listing, 'the header names something');
    assert.ok(!await notice());
    assert.equal(await page.$eval('#header-shipped', (e) => e.value), 'ZSHELL.H');
    // The choice stays for the next program, an Usgard one, until changed back.
    shown = await choose(page, 'demo.85s', demo);
    assert.equal(shown.command, 'tolvane demo.85s -hZSHELL.H');
    sameAsCli(shown, { 'demo.85s': demo, 'ZSHELL.H': zshellH });
    before = await runCount(page);
    await page.select('#header-shipped', 'USGARD.H');
    await settled(page, before);
    shown = await pageState(page);
    assert.equal(shown.command, 'tolvane demo.85s');
    sameAsCli(shown, { 'demo.85s': demo });
    assert.ok(!await notice(), 'no offer for an Usgard program');
    // Chosen in the header row, and named with -h, for a ZShell program too.
    await choose(page, 'zsdemo.85s', zsdemo);
    assert.ok(await notice());
    before = await runCount(page);
    await page.select('#header-shipped', 'ZSHELL.H');
    await settled(page, before);
    shown = await pageState(page);
    assert.equal(shown.command, 'tolvane zsdemo.85s -hZSHELL.H -n');
    sameAsCli(shown, { 'zsdemo.85s': zsdemo, 'ZSHELL.H': zshellH });
    assert.ok(!await notice());
    before = await runCount(page);
    await page.select('#header-shipped', 'USGARD.H');
    await settled(page, before);
    assert.equal((await pageState(page)).command, 'tolvane zsdemo.85s -n');
    await choose(page, 'demo.85s', demo);
    assert.ok(!await notice());
  });

  await check('one program, one control file: another image detaches it, and one line offers to keep it', async () => {
    await disassemble(page, 'demo.85s', demo, ['-f']);
    let before = await runCount(page);
    await page.$('#ctl').then((el) => el.uploadFile(stage('demo.ctl', demoCtl)));
    await settled(page, before);
    assert.equal((await pageState(page)).command, 'tolvane demo.85s -f --ctl=demo.ctl');
    // The same program chosen again keeps it.
    assert.equal((await choose(page, 'demo.85s', demo)).command, 'tolvane demo.85s -f --ctl=demo.ctl');
    assert.ok(await page.$eval('#ctl-notice', (e) => e.hidden));
    let shown = await choose(page, 'menu.85s', menu);
    assert.equal(shown.command, 'tolvane menu.85s -f', 'detached');
    sameAsCli(shown, { 'menu.85s': menu });
    assert.equal(shown.messages, '', 'no warnings of a control file of another program');
    assert.equal(await page.$eval('#ctl-name', (e) => e.textContent), 'none');
    const notice = await page.$eval('#ctl-notice', (e) => ({ hidden: e.hidden, text: e.textContent.trim(), height: e.offsetHeight }));
    assert.ok(!notice.hidden, 'the page says so');
    assert.equal(notice.text, 'demo.ctl was for demo.85s, so it is detached from this program. Keep it attached');
    assert.ok(notice.height < 40, 'in one line');
    await page.screenshot({ path: path.join(OUT, 'control-file-detached.png') });
    before = await runCount(page);
    await page.click('#ctl-keep');
    await settled(page, before);
    shown = await pageState(page);
    assert.equal(shown.command, 'tolvane menu.85s -f --ctl=demo.ctl');
    sameAsCli(shown, { 'menu.85s': menu, 'demo.ctl': demoCtl });
    assert.ok(await page.$eval('#ctl-notice', (e) => e.hidden));
    before = await runCount(page);
    await page.click('#ctl-reset');
    await settled(page, before);
    assert.equal((await pageState(page)).command, 'tolvane menu.85s -f');
  });

  await check('the outline: routines, data and tables in address order with their kinds; filter; a click goes to the label', async () => {
    await disassemble(page, 'demo.85s', demo, ['-f']);
    let before = await runCount(page);
    await page.$('#ctl').then((el) => el.uploadFile(stage('demo.ctl', demoCtl)));
    await settled(page, before);
    before = await runCount(page);
    await page.click('#xref');
    await settled(page, before);
    const rows = () => page.$$eval('#outline-rows .outline-row', (rs) => rs.map((r) => [r.dataset.kind, r.dataset.name, r.querySelector('.addr').textContent]));
    assert.deepEqual(await rows(), [
      ['entry', 'MAIN', '$000D'], ['routine', 'newline', '$0069'], ['routine', 'PROC_2', '$0071'],
      ['routine', 'countdown', '$0079'], ['routine', 'dispatch', '$008D'], ['table', 'DATA_0', '$00BA'],
      ['data', 'DATA_1', '$00C0'], ['data', 'DATA_2', '$00C3'], ['data', 'DATA_3', '$00C7'], ['data', 'DATA_4', '$00D4'],
      ['data', 'DATA_5', '$00E8'], ['data', 'DATA_6', '$00F9'], ['data', 'DATA_7', '$0104']]);
    await page.click('#outline-labels');
    const all = await rows();
    assert.deepEqual(all.filter((r) => r[0] === 'label').map((r) => r[1]),
      ['MAIN_loop_0', 'MAIN_0', 'MAIN_1', 'P3_loop_0', 'P3_loop_1', 'P4_0', 'P4_1', 'P4_2', 'P4_loop_0']);
    await page.click('#outline-labels');
    await page.type('#outline-filter', 'nosuch');
    assert.deepEqual(await rows(), []);
    assert.match(await page.$eval('#outline-rows', (e) => e.textContent), /No label matches/);
    await page.$eval('#outline-filter', (e) => { e.value = ''; });
    await page.type('#outline-filter', 'DISP');
    assert.deepEqual(await rows(), [['routine', 'dispatch', '$008D']]);
    await page.click('#outline-rows .outline-row');
    const at = await definitionAt(page, 'dispatch');
    assert.ok(at.hit, 'dispatch: is marked');
    // Its ;****** line, its comment and its cross-reference stand in view above it.
    assert.ok(at.at >= 3.5 && at.at <= 5, 'dispatch: stands below its three comment lines, at line ' + at.at);
    const m = await marked(page);
    assert.equal(m.text, 'dispatch:');
    assert.ok(!await page.$eval('#back', (e) => e.hidden), 'Back returns from the jump');
    await page.$eval('#outline-filter', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
    await page.screenshot({ path: path.join(OUT, 'outline.png') });
  });

  await check('an xref place links to the referring line', async () => {
    // The demo with its control file and --xref, in the final format (as the
    // check before leaves it, else made so).
    let shown = await pageState(page);
    if (shown.command !== 'tolvane demo.85s -f --ctl=demo.ctl --xref') {
      await disassemble(page, 'demo.85s', demo, ['-f']);
      let b = await runCount(page);
      await page.$('#ctl').then((el) => el.uploadFile(stage('demo.ctl', demoCtl)));
      await settled(page, b);
      b = await runCount(page);
      if (!await page.$eval('#xref', (e) => e.checked)) await page.click('#xref');
      await settled(page, b);
      shown = await pageState(page);
    }
    assert.equal(shown.command, 'tolvane demo.85s -f --ctl=demo.ctl --xref');
    const place = await page.evaluateHandle(() => [...document.querySelectorAll('#listing a.place')]
      .find((a) => a.textContent === 'MAIN_loop_0+2'));
    assert.ok(place.asElement(), 'a link on the place MAIN_loop_0+2');
    await place.evaluate((a) => a.scrollIntoView({ block: 'center' }));
    await place.asElement().click();
    let m = await marked(page);
    assert.equal(m.text, '\tCALL\t&dispatch', 'the referring line, two bytes into MAIN_loop_0');
    assert.ok(m.at >= 0 && m.at < m.rows - 1, 'in view');
    // A place in a table: the data line that holds the word.
    const table = await page.evaluateHandle(() => [...document.querySelectorAll('#listing a.place')]
      .find((a) => a.textContent === 'DATA_0+2'));
    await table.evaluate((a) => a.scrollIntoView({ block: 'center' }));
    await table.asElement().click();
    m = await marked(page);
    assert.equal(m.text, '.DW\t&P4_0,&P4_1,&P4_2');
    // Without -f the line holds the address itself.
    const b0 = await runCount(page);
    await page.click('#f');
    await settled(page, b0);
    shown = await pageState(page);
    sameAsCli(shown, { 'demo.85s': demo, 'demo.ctl': demoCtl });
    const plain = await page.evaluateHandle(() => [...document.querySelectorAll('#listing a.place')]
      .find((a) => a.textContent === 'MAIN+17'));
    await plain.evaluate((a) => a.scrollIntoView({ block: 'center' }));
    await plain.asElement().click();
    m = await marked(page);
    assert.equal(m.text, '\tCALL_(newline)\t\t\t; @ $001E / $001E');
    await page.screenshot({ path: path.join(OUT, 'xref-link.png') });
    const b = await runCount(page);
    await page.click('#xref');
    await settled(page, b);
    const b2 = await runCount(page);
    await page.click('#ctl-reset');
    await settled(page, b2);
  });

  await check('search: a count, and next and previous step through the matches', async () => {
    const shown = await disassemble(page, 'demo.85s', demo, []);
    const expected = linesOf(shown.listing, 'rom_call');
    assert.ok(expected.length >= 4);
    await page.type('#find', 'rom_call');
    const current = () => page.evaluate(() => {
      const h = CSS.highlights.get('tolvane-current');
      return h ? [...h][0].toString() : null;
    });
    const count = () => page.$eval('#find-count', (e) => e.textContent);
    assert.equal(await count(), '1 of ' + expected.length);
    let m = await marked(page);
    assert.equal(m.line, expected[0]);
    assert.equal(await current(), 'ROM_CALL');
    for (let k = 1; k <= 3; k++) {
      await page.click('#find-next');
      assert.equal(await count(), (k + 1) + ' of ' + expected.length);
      m = await marked(page);
      assert.equal(m.line, expected[k], 'match ' + (k + 1) + ' is marked');
      assert.ok(m.at >= 0 && m.at < m.rows - 1, 'and in view');
      assert.equal(await current(), 'ROM_CALL');
    }
    // The other matches of the part in view are marked too (the demo's listing is one part).
    const others = await page.evaluate(() => [...CSS.highlights.get('tolvane-match')].map((r) => r.toString()));
    assert.deepEqual(others, Array(expected.length - 1).fill('ROM_CALL'));
    await page.click('#find-prev');
    assert.equal(await count(), '3 of ' + expected.length);
    assert.equal((await marked(page)).line, expected[2]);
    await page.focus('#find');
    await page.keyboard.press('Enter');
    assert.equal(await count(), '4 of ' + expected.length);
    await page.screenshot({ path: path.join(OUT, 'search.png') });
    await page.$eval('#find', (e) => { e.value = ''; });
    await page.type('#find', 'no such text');
    assert.equal(await count(), 'no match');
    await page.$eval('#find', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
    assert.equal(await count(), '');
  });

  await check('go to an address ($1234 or 1234) or a label', async () => {
    await disassemble(page, 'demo.85s', demo, []);
    const go = async (text) => {
      await page.$eval('#goto', (e, t) => { e.value = t; }, text);
      await page.click('#goto-go');
      return { m: await marked(page), result: await page.$eval('#goto-result', (e) => e.textContent) };
    };
    let r = await go('$0079');
    assert.equal(r.m.text, 'PROC_3:');
    r = await go('7B');
    assert.equal(r.m.text, 'P3_loop_0:');
    r = await go('$0095');
    assert.equal(r.m.text, '\tLD\tA,(HL)\t\t\t; @ $0095 / $0095');
    assert.ok(r.m.at >= 0 && r.m.at < r.m.rows - 1);
    assert.match(r.result, /^\$0095 · line \d+$/);
    r = await go('proc_2');
    assert.equal(r.m.text, 'PROC_2:');
    assert.match(r.result, /^PROC_2 · line \d+$/);
    r = await go('nosuch');
    assert.equal(r.result, 'no label nosuch');
    // In the final format a line holds no address: the page learns them from
    // the same run without -f.
    await disassemble(page, 'demo.85s', demo, ['-f']);
    r = await go('$0095');
    assert.equal(r.m.text, '\tLD\tA,(HL)');
    r = await go('$00C4');
    assert.equal(r.m.text, '.DB\t4,3,150,0,1,4,9', 'inside a data line: the line that holds it');
    r = await go('$00C0');
    assert.equal(r.m.text, 'DATA_1:');
  });

  await check('rename, comment and note in place: checked by the tool, kept in the control file, saved, and the CLI agrees', async () => {
    let shown = await disassemble(page, 'demo.85s', demo, ['-f', ...HANDLERS]);
    assert.equal(shown.command, 'tolvane demo.85s -f -c009A -c00A2 -c00AA');
    const def = await page.$('#L-PROC_2');
    await def.evaluate((d) => d.scrollIntoView({ block: 'center' }));
    await def.click({ count: 2 });
    assert.ok(!await page.$eval('#editor', (e) => e.hidden), 'a double-click asks for a new name');
    assert.equal(await page.$eval('#editor-text', (e) => e.value), 'PROC_2');
    const attempt = async (text) => {
      await page.$eval('#editor-text', (e, t) => { e.value = t; }, text);
      const before = await runCount(page);
      await page.click('#editor-ok');
      return { error: await page.$eval('#editor-error', (e) => e.textContent), runs: (await runCount(page)) - before };
    };
    // A bad name: the tool's own message for the control file's line; nothing changes.
    for (const [bad, rule] of [['HL', /'HL' is a register or condition name/], ['CURSOR_ROW', /the header symbol CURSOR_ROW/],
      ['9lives', /is no TASM name/]]) {
      const r = await attempt(bad);
      const ctl = '# tolvane control file of demo.85s, edited on the page\nname    0071 ' + bad + '\n';
      const cli = runCli(shown.command + ' --ctl=demo.ctl', { 'demo.85s': demo, 'demo.ctl': ctl });
      assert.equal(cli.status, 3);
      // The page made the control file, so its messages name it as the page's own.
      assert.equal(r.error, cli.err.toString().trim().replace('demo.ctl:', "(page's control file):"), 'the message of the tool for ' + bad);
      assert.match(r.error, rule);
      assert.equal(r.runs, 0);
      assert.equal((await pageState(page)).command, shown.command);
    }
    let r = await attempt('show_nothing');
    assert.equal(r.runs, 1);
    assert.ok(await page.$eval('#editor', (e) => e.hidden));
    shown = await pageState(page);
    assert.equal(shown.command, 'tolvane demo.85s -f -c009A -c00A2 -c00AA --ctl=demo.ctl');
    const pageCtl = async () => Buffer.from(await page.evaluate(() => window.tolvanePage.control()));
    sameAsCli(shown, { 'demo.85s': demo, 'demo.ctl': await pageCtl() });
    assert.match(shown.listing, /\nshow_nothing:\n/);
    assert.match(shown.listing, /\tCALL_Z\(show_nothing\)\n/);
    assert.ok(!shown.listing.includes('PROC_2'));
    // The buttons beside the label: a comment, then a note.
    assert.ok(!await page.$eval('#labeltools', (e) => e.hidden), 'the buttons stand beside the renamed label');
    await page.click('#comment');
    r = await attempt('Shows # nothing');
    assert.match(r.error, /ends at "#"/);
    assert.equal(r.runs, 0);
    r = await attempt('Shows that there is nothing to show');
    assert.equal(r.runs, 1);
    await page.click('#note');
    r = await attempt('the message');
    assert.equal(r.runs, 1);
    shown = await pageState(page);
    sameAsCli(shown, { 'demo.85s': demo, 'demo.ctl': await pageCtl() });
    assert.match(shown.listing, /\n;\*\*\*\*\*\*\n; Shows that there is nothing to show\nshow_nothing:\n\tLD\tHL,&DATA_7\t*; the message\n/);
    assert.equal((await pageCtl()).toString(), '# tolvane control file of demo.85s, edited on the page\n'
      + 'name    0071 show_nothing\ncomment 0071 Shows that there is nothing to show\nnote    0071 the message\n');
    assert.match(await page.$eval('#ctl-text', (e) => e.textContent), /note {4}0071 the message/);
    // A jump to the label leaves its comment lines in view.
    const at = await definitionAt(page, 'show_nothing');
    assert.ok(at.at >= 2.5 && at.at <= 4, 'show_nothing: below its two comment lines, at line ' + at.at);
    await page.screenshot({ path: path.join(OUT, 'renamed.png') });
    // "Save .ctl": the control file of this run holds every change; the tool
    // given it writes the page's listing byte for byte, with the command line
    // shown and with the declarations taken from the file.
    const saved = await downloadInto(page, '#save-ctl', 'demo.ctl');
    assert.match(saved.toString(), /\nname    0071 show_nothing\n/);
    assert.match(saved.toString(), /\ncomment 0071 Shows that there is nothing to show\n/);
    assert.match(saved.toString(), /\nnote    0071 the message\n/);
    for (const plain of [false, true]) {
      const cli = runCli(withControl(shown.command, 'saved.ctl', plain), { 'demo.85s': demo, 'saved.ctl': saved });
      assert.equal(cli.status, 0);
      assert.deepEqual(cli.out, Buffer.from(shown.result.out), 'the CLI with the saved file' + (plain ? ' alone' : ''));
    }
    // Undo takes the note back.
    const before = await runCount(page);
    await page.click('#ctl-undo');
    await settled(page, before);
    shown = await pageState(page);
    assert.ok(!shown.listing.includes('the message'));
    sameAsCli(shown, { 'demo.85s': demo, 'demo.ctl': await pageCtl() });
    const b = await runCount(page);
    await page.click('#ctl-reset');
    await settled(page, b);
    assert.equal((await pageState(page)).command, 'tolvane demo.85s -f -c009A -c00A2 -c00AA');
    // In a loaded control file a rename replaces the label's name line where it stands.
    const b2 = await runCount(page);
    await page.$('#ctl').then((el) => el.uploadFile(stage('demo.ctl', demoCtl)));
    await settled(page, b2);
    await page.evaluate(() => document.getElementById('L-dispatch').scrollIntoView({ block: 'center' }));
    await page.hover('#L-dispatch');
    await page.click('#rename');
    assert.equal(await page.$eval('#editor-text', (e) => e.value), 'dispatch');
    r = await attempt('newline');
    assert.match(r.error, /^tolvane: demo\.ctl:\d+: the name newline is given on line \d+ already$/);
    r = await attempt('run_item');
    assert.equal(r.runs, 1);
    const edited = (await pageCtl()).toString();
    assert.equal(edited, demoCtl.toString().replace('name    008D dispatch', 'name    008D run_item'));
    shown = await pageState(page);
    sameAsCli(shown, { 'demo.85s': demo, 'demo.ctl': edited });
    assert.match(shown.listing, /\n; Runs the handler of item A through the jump table\nrun_item:\n/);
    const b3 = await runCount(page);
    await page.click('#ctl-reset');
    await settled(page, b3);
  });

  await check('a loaded control file renamed in and saved keeps its # comments and its order, as the CLI rewrites it', async () => {
    await disassemble(page, 'demo.85s', demo, ['-f', ...HANDLERS]);
    const own = '# my reading of the demo\n'
      + 'words   00BA 3          # the handlers\' table\n'
      + 'name    008D dispatch   # picks a handler\n'
      + '\n'
      + '# the printing\n'
      + 'name    0069 newline\n';
    let before = await runCount(page);
    await page.$('#ctl').then((el) => el.uploadFile(stage('demo.ctl', own)));
    await settled(page, before);
    await page.evaluate(() => document.getElementById('L-dispatch').scrollIntoView({ block: 'center' }));
    await page.hover('#L-dispatch');
    await page.click('#rename');
    await page.$eval('#editor-text', (e) => { e.value = 'run_item'; });
    before = await runCount(page);
    await page.click('#editor-ok');
    await settled(page, before);
    const shown = await pageState(page);
    assert.equal(shown.command, 'tolvane demo.85s -f -c009A -c00A2 -c00AA --ctl=demo.ctl');
    const edited = Buffer.from(await page.evaluate(() => window.tolvanePage.control()));
    assert.equal(edited.toString(), own.replace('name    008D dispatch   #', 'name    008D run_item  #'));
    sameAsCli(shown, { 'demo.85s': demo, 'demo.ctl': edited });
    const saved = await downloadInto(page, '#save-ctl', 'demo.ctl');
    // The tool writing the page's file onto itself on the command line shown.
    const cli = runCli(shown.command + ' --write-ctl=demo.ctl', { 'demo.85s': demo, 'demo.ctl': edited });
    assert.equal(cli.status, 0);
    assert.deepEqual(saved, fs.readFileSync(path.join(cli.dir, 'demo.ctl')));
    // Every line of the file, its comments and its blank line, in its order.
    const lines = saved.toString().split('\n');
    assert.equal(lines[0], '# my reading of the demo');
    let at = 0;
    for (const l of edited.toString().split('\n').filter((l) => l !== '')) {
      const i = lines.indexOf(l, at);
      assert.ok(i >= at, 'the line "' + l + '" in its place');
      at = i + 1;
    }
    assert.match(saved.toString(), /\nname    008D run_item  # picks a handler\n\n# the printing\nname    0069 newline\n/);
    assert.ok(!saved.toString().includes('dispatch'));
    // The saved file alone, without -o, -c and -d, gives the page's listing.
    const again = runCli(withControl(shown.command, 'saved.ctl', true), { 'demo.85s': demo, 'saved.ctl': saved });
    assert.equal(again.status, 0);
    assert.deepEqual(again.out, Buffer.from(shown.result.out));
    before = await runCount(page);
    await page.click('#ctl-reset');
    await settled(page, before);
  });

  await check('the layout at 1440x900 and at 1280x720: every control reachable, comment lines in view after a jump', async () => {
    await disassemble(page, 'demo.85s', demo, ['-f', ...HANDLERS]);
    let before = await runCount(page);
    await page.$('#ctl').then((el) => el.uploadFile(stage('demo.ctl', demoCtl)));
    await settled(page, before);
    before = await runCount(page);
    await page.click('#xref');
    await settled(page, before);
    const controls = ['image', 'f', 'l', 'a', 'n', 'j', 'infer', 's', 'o', 'c', 'd', 'ctl', 'ctl-reset', 'xref', 'save-ctl',
      'table', 'header', 'header-shipped', 'copy', 'download', 'find', 'find-prev', 'find-next', 'goto', 'goto-go', 'outline-filter', 'outline-labels'];
    for (const [width, height, fits] of [[1440, 900, true], [1280, 720, false]]) {
      await page.setViewport({ width, height });
      // Every control in view at once (at 1440x900), or reached as a user
      // reaches it: the mouse wheel over the side panel.
      const seen = [];
      await page.$eval('#panel', (p) => { p.scrollTop = 0; });
      const panel = await page.$eval('#panel', (p) => { const r = p.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
      for (const id of controls) {
        const where = () => page.$eval('#' + id, (el) => {
          const r = el.getBoundingClientRect();
          const box = el.closest('.panel, .output, .outline').getBoundingClientRect();
          const inView = r.top >= Math.max(0, box.top) && r.bottom <= Math.min(window.innerHeight, box.bottom) && r.left >= 0 && r.right <= window.innerWidth;
          const hit = inView && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          const reached = !!hit && (hit === el || el.contains(hit) || !!(hit.closest('label') && hit.closest('label').contains(el)));
          return { inView, reached, below: r.bottom > Math.min(window.innerHeight, box.bottom) };
        });
        let at = await where();
        if (fits && !at.inView) seen.push(id + ' is out of view');
        for (let k = 0; k < 40 && !at.reached && at.below; k++) {
          await page.mouse.move(panel.x, panel.y);
          await page.mouse.wheel({ deltaY: 120 });
          await new Promise((r) => setTimeout(r, 30));
          at = await where();
        }
        if (!at.reached) seen.push(id + ' cannot be reached');
      }
      if (await page.evaluate(() => window.scrollY !== 0 || document.documentElement.scrollHeight > window.innerHeight)) seen.push('the page scrolls');
      await page.$eval('#panel', (p) => { p.scrollTop = 0; });
      assert.deepEqual(seen, [], width + 'x' + height);
      await page.$eval('#goto', (e) => { e.value = 'dispatch'; });
      await page.click('#goto-go');
      const at = await definitionAt(page, 'dispatch');
      assert.ok(at.at >= 3.5 && at.at <= 5, 'dispatch: below its three comment lines at ' + width + 'x' + height + ', at line ' + at.at);
      await page.screenshot({ path: path.join(OUT, 'page-' + width + 'x' + height + '.png') });
    }
    await page.setViewport({ width: 1440, height: 900 });
    before = await runCount(page);
    await page.click('#xref');
    await settled(page, before);
    before = await runCount(page);
    await page.click('#ctl-reset');
    await settled(page, before);
  });

  await check('a readable page: screenshot of a final listing', async () => {
    await disassemble(page, 'demo.85s', demo, ['-f', ...HANDLERS]);
    await page.$eval('.panel', (p) => { p.scrollTop = 0; });
    await page.screenshot({ path: path.join(OUT, 'page.png') });
  });

  await check('the page asks for its own files only and reports no error', async () => {
    const foreign = requested.filter((u) => !u.startsWith(server.origin + '/') && !u.startsWith('data:'));
    assert.deepEqual(foreign, []);
    const own = ['/', ...fs.readdirSync(PAGE).filter((f) => /\.(js|css)$/.test(f)).map((f) => '/' + f)];
    assert.deepEqual(server.requests.filter((p) => !own.includes(p)), []);
    assert.deepEqual(fs.readdirSync(PAGE).filter((f) => fs.statSync(path.join(PAGE, f)).isDirectory()), []);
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
