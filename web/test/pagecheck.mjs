// What the page's browser tests share: their options (--page, --tolvane,
// --root, --out), the run of a check, the tool run on the page's command
// line, and the ways to set the page's controls, choose a file and read what
// the page shows.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chooseImage, quiet, runCount, settled, tally } from './harness.mjs';

function option(name) {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error('missing --' + name);
  return path.resolve(process.argv[i + 1]);
}
export const PAGE = option('page');
export const TOLVANE = option('tolvane');
export const ROOT = option('root');
export const OUT = option('out');
fs.mkdirSync(OUT, { recursive: true });
export const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-web-'));

const checks = tally();
export const check = checks.check;
// What starts the next check from a fresh page after one failed.
export const recovery = checks.recovery;

// The summary line and the exit status, after the last check.
export function finish() {
  fs.rmSync(WORK, { recursive: true, force: true });
  process.exit(checks.summary(OUT));
}

// The page asked for nothing but its own files, the served folder holds the
// page alone, and the page reported no error.
export function ownFilesOnly(opened) {
  const foreign = opened.requested.filter((u) => !u.startsWith(opened.server.origin + '/') && !u.startsWith('data:'));
  assert.deepEqual(foreign, []);
  const own = ['/', ...fs.readdirSync(PAGE).filter((f) => /\.(js|css)$/.test(f)).map((f) => '/' + f)];
  assert.deepEqual(opened.server.requests.filter((p) => !own.includes(p)), []);
  assert.deepEqual(fs.readdirSync(PAGE).filter((f) => fs.statSync(path.join(PAGE, f)).isDirectory()), []);
  assert.deepEqual(opened.errors, []);
}

export const HANDLERS = ['-c009A', '-c00A2', '-c00AA'];

// A POSIX shell's reading of a command line of plain and single-quoted words.
export function shellSplit(line) {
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
export function runCli(command, files) {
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
export function stage(name, bytes) {
  const dir = path.join(WORK, 'in-' + ++serial);
  fs.mkdirSync(dir);
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Sets the page's controls to the options in `args` (given in the order the
// page writes them) and leaves every other control at its default.
export async function setOptions(page, args) {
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

export function wanted(args) {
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

export async function pageState(page) {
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
export async function disassemble(page, name, bytes, args) {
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
export function expandTabs(text) {
  return text.split('\n').map((line) => {
    const parts = line.split('\t');
    let out = parts[0];
    for (let k = 1; k < parts.length; k++) out += ' '.repeat(8 - (out.length % 8)) + parts[k];
    return out;
  }).join('\n');
}

// The messages as the page shows them: a failed run's fatal lines first.
export function fatalFirst(text, failed) {
  if (!failed) return text;
  const lines = text.split('\n');
  const end = lines[lines.length - 1] === '' ? lines.pop() : null;
  const warning = (l) => l.startsWith('tolvane: warning:');
  return lines.filter((l) => !warning(l)).concat(lines.filter(warning)).join('\n') + (end === null ? '' : '\n');
}

export function sameAsCli(shown, files) {
  const cli = runCli(shown.command, files);
  assert.equal(Number(shown.status), cli.status, 'exit status');
  assert.deepEqual(Buffer.from(shown.result.out), cli.out, 'listing bytes');
  assert.equal(shown.listing, cli.out.toString('utf8'), 'listing');
  assert.equal(shown.view, expandTabs(cli.out.toString('utf8')), 'listing as shown');
  assert.equal(shown.messages, fatalFirst(cli.err.toString('utf8'), cli.status !== 0), 'messages');
  return cli;
}

// The shell's marker byte, two bytes in front of the program part.
export function isZShell(bytes) {
  const programStart = bytes.readUInt16LE(55) + 64;
  return bytes[programStart - 2] === 0xfd;
}

// Chooses `bytes` as `name` and leaves the options as the page sets them.
export async function choose(page, name, bytes) {
  await quiet(page);
  const before = await runCount(page);
  await chooseImage(page, stage(name, bytes));
  await settled(page, before);
  return pageState(page);
}

// The line the listing marks as gone to: its index, its text, and where it
// stands in the view (in lines from the top; rows is the view's height in lines).
export async function marked(page) {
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
export async function definitionAt(page, name) {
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
export function linesOf(text, needle) {
  const lower = text.toLowerCase();
  const out = [];
  for (let p = lower.indexOf(needle.toLowerCase()); p >= 0; p = lower.indexOf(needle.toLowerCase(), p + needle.length)) {
    out.push(text.slice(0, p).split('\n').length - 1);
  }
  return out;
}

export async function downloadInto(page, click, file) {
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
export function withControl(command, to, plain) {
  return shellSplit(command).map((w) => (w.startsWith('--ctl=') ? '--ctl=' + to : w))
    .filter((w) => !plain || !/^-[ocd]/.test(w)).map((w) => (/^[A-Za-z0-9_.,/+=:@%^-]+$/.test(w) ? w : "'" + w + "'")).join(' ');
}
