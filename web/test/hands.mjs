#!/usr/bin/env node
// The page by keyboard, on every screen, and for every reader.
//
//   node web/test/hands.mjs --page build/wasm/web --root . --out build/wasm/browser-test
//
// Drives the built page in a real browser as a user without a mouse would:
// the shortcuts, where the focus goes after each action, the outline's arrow
// keys, the label tools by Tab, the editor opened by double click and by the
// context menu, the messages of a failed run, the tabs of the view and what a
// copy holds. Then, at 1440x900, 1280x720 and 390x844, it checks that the
// listing, the search matches and the messages are in view after a load, that
// the side panels wait behind buttons on a narrow screen, and that the page
// has no accessibility violation at the serious or critical level (axe-core);
// screenshots of each go into --out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { chooseImage, openPage, quiet, runCount, settled, tally } from './harness.mjs';

function option(name) {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error('missing --' + name);
  return path.resolve(process.argv[i + 1]);
}
const PAGE = option('page');
const ROOT = option('root');
const OUT = option('out');
fs.mkdirSync(OUT, { recursive: true });
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-hands-'));
const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const { check, recovery, summary } = tally();

let serial = 0;
function stage(name, bytes) {
  const dir = path.join(WORK, 'in-' + ++serial);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, name), bytes);
  return path.join(dir, name);
}

const demo = fs.readFileSync(path.join(ROOT, 'examples/demo.85s'));
const zsdraw = fs.readFileSync(path.join(ROOT, 'examples/zsdraw.85s'));
const demoCtl = fs.readFileSync(path.join(ROOT, 'examples/demo.ctl'));

async function load(page, name, bytes, { final = true } = {}) {
  await quiet(page);
  let before = await runCount(page);
  await chooseImage(page, stage(name, bytes));
  await settled(page, before);
  const isFinal = await page.$eval('#f', (e) => e.checked);
  if (isFinal !== final) {
    before = await runCount(page);
    // On a narrow screen the option waits in its closed panel.
    await page.$eval('#f', (e) => e.click());
    await settled(page, before);
  }
}

async function loadControl(page, bytes) {
  const before = await runCount(page);
  await page.$('#ctl').then((el) => el.uploadFile(stage('demo.ctl', bytes)));
  await settled(page, before);
}

// The focused element: its id, its class and its text.
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return { id: el ? el.id : '', cls: el && el.className ? String(el.className) : '', text: el ? el.textContent : '' };
  });
}

// Whether the element's box lies inside the window.
function inWindow(page, selector) {
  return page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth + 0.5;
  });
}

// The line marked as gone to: its text as shown and whether it is inside the window.
function markedLine(page) {
  return page.evaluate(() => {
    const view = document.getElementById('listing');
    const cursor = view.querySelector('.cursor');
    if (!cursor || cursor.hidden) return null;
    const r = cursor.getBoundingClientRect();
    const v = view.getBoundingClientRect();
    return { top: r.top, inView: r.top >= Math.max(0, v.top) && r.bottom <= Math.min(window.innerHeight, v.bottom) };
  });
}

async function press(page, key, modifiers = []) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of modifiers.slice().reverse()) await page.keyboard.up(m);
}

async function axe(page) {
  await page.evaluate(AXE);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ': ' + v.help + ' (' + v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ') + ')');
}

const opened = await openPage(PAGE);
const { page, server } = opened;

try {
  const fresh = async (width = 1440, height = 900) => {
    await page.setViewport({ width, height });
    await page.goto(server.origin + '/', { waitUntil: 'load' });
    await quiet(page);
  };
  recovery.afterFailure = () => fresh();
  await fresh();

  await check('keys: / and Ctrl+F find, g goes to, n and N step through the matches from anywhere', async () => {
    await fresh();
    await load(page, 'demo.85s', demo);
    await page.click('#listing');
    await press(page, '/');
    assert.equal((await focused(page)).id, 'find');
    await page.keyboard.type('ROM_CALL');
    await page.$eval('#listing', (e) => e.focus());
    await press(page, 'f', ['Control']);
    assert.equal((await focused(page)).id, 'find', 'Ctrl+F');
    await page.$eval('#listing', (e) => e.focus());
    const counts = [];
    for (const key of ['n', 'n', 'N']) {
      await press(page, key);
      counts.push(await page.$eval('#find-count', (e) => e.textContent));
      const f = await focused(page);
      assert.match(f.cls, /cursor/, 'the line of the match has the focus after ' + key);
      assert.ok((await markedLine(page)).inView);
    }
    const at = counts.map((c) => Number(/^(\d+) of/.exec(c)[1]));
    assert.deepEqual([at[1] - at[0], at[2] - at[1]], [1, -1], counts.join(' / '));
    await press(page, 'g');
    assert.equal((await focused(page)).id, 'goto');
  });

  await check('focus: a label gone to has it, Enter on a link gives it to the label, Alt+Left goes back into the listing', async () => {
    await fresh();
    await load(page, 'demo.85s', demo);
    await page.$eval('#goto', (e) => { e.value = ''; e.focus(); });
    await page.keyboard.type('PROC_2');
    await press(page, 'Enter');
    let f = await focused(page);
    assert.equal(f.id, 'L-PROC_2');
    assert.ok(await inWindow(page, '#L-PROC_2'));
    // A use of a label, reached by keyboard, followed with Enter.
    const link = await page.$('#listing a.ref[href="#L-PROC_1"]');
    await link.focus();
    const before = await page.$eval('#listing', (e) => e.scrollTop);
    await press(page, 'Enter');
    f = await focused(page);
    assert.equal(f.id, 'L-PROC_1');
    assert.ok(await inWindow(page, '#L-PROC_1'));
    await press(page, 'ArrowLeft', ['Alt']);
    assert.equal(await page.$eval('#listing', (e) => e.scrollTop), before, 'back where the link was');
    assert.ok(await page.evaluate(() => document.getElementById('listing').contains(document.activeElement)), 'the focus stays in the listing');
  });

  await check('the label tools by Tab from their label, the editor by r, Escape back to the opener, the label after a rename', async () => {
    await fresh();
    await load(page, 'demo.85s', demo);
    await page.$eval('#goto', (e) => { e.value = ''; e.focus(); });
    await page.keyboard.type('PROC_2');
    await press(page, 'Enter');
    await press(page, 'Tab');
    assert.equal((await focused(page)).id, 'rename', 'Tab from the label');
    await press(page, 'Tab', ['Shift']);
    assert.equal((await focused(page)).id, 'L-PROC_2', 'Shift+Tab back to the label');
    await press(page, 'Tab');
    await press(page, 'Tab');
    assert.equal((await focused(page)).id, 'comment');
    await press(page, 'Enter');
    assert.equal((await focused(page)).id, 'editor-text');
    await press(page, 'Escape');
    assert.ok(await page.$eval('#editor', (e) => e.hidden));
    assert.equal((await focused(page)).id, 'comment', 'Escape gives the focus back to the opener');
    // r on the line gone to renames its label.
    await page.$eval('#L-PROC_2', (e) => e.focus());
    await press(page, 'r');
    assert.equal((await focused(page)).id, 'editor-text');
    assert.equal(await page.$eval('#editor-text', (e) => e.value), 'PROC_2');
    await page.$eval('#editor-text', (e) => { e.value = ''; });
    await page.keyboard.type('show_nothing');
    const before = await runCount(page);
    await press(page, 'Enter');
    await settled(page, before);
    assert.equal((await focused(page)).id, 'L-show_nothing', 'the renamed label has the focus');
    // The page made this control file: its messages say so.
    await page.$eval('#L-show_nothing', (e) => e.focus());
    await press(page, 'r');
    await page.$eval('#editor-text', (e) => { e.value = 'HL'; });
    await press(page, 'Enter');
    await page.waitForFunction(() => document.getElementById('editor-error').textContent !== '');
    assert.match(await page.$eval('#editor-error', (e) => e.textContent), /^tolvane: \(page's control file\):\d+: 'HL'/);
    await press(page, 'Escape');
  });

  await check('the outline: one Tab stop, arrow keys move its active row, Enter goes to the label', async () => {
    await fresh();
    await load(page, 'demo.85s', demo);
    const stops = await page.$$eval('#outline [tabindex], #outline button, #outline input', (els) => els.filter((e) => e.tabIndex >= 0).map((e) => e.id || e.className));
    assert.deepEqual(stops, ['outline-filter', 'outline-labels', 'outline-list']);
    await page.$eval('#outline-labels', (e) => e.focus());
    await press(page, 'Tab');
    assert.equal((await focused(page)).id, 'outline-list');
    const active = () => page.$eval('#outline-list', (l) => document.getElementById(l.getAttribute('aria-activedescendant')).dataset.name);
    const first = await active();
    await press(page, 'ArrowDown');
    await press(page, 'ArrowDown');
    await press(page, 'ArrowUp');
    const second = await active();
    assert.notEqual(second, first);
    assert.equal(second, await page.$$eval('#outline-rows .outline-row', (rs) => rs[1].dataset.name));
    await press(page, 'End');
    const last = await active();
    await press(page, 'Enter');
    assert.equal((await focused(page)).id, 'L-' + last);
    assert.ok(await inWindow(page, '#L-' + last));
  });

  await check('double click on a use and the context menu on a definition open the editor on that label', async () => {
    await fresh();
    await load(page, 'demo.85s', demo);
    const link = await page.$('#listing a.ref[href="#L-PROC_1"]');
    await link.evaluate((a) => a.scrollIntoView({ block: 'center' }));
    await link.click({ count: 2 });
    await page.waitForFunction(() => !document.getElementById('editor').hidden);
    assert.equal(await page.$eval('#editor-text', (e) => e.value), 'PROC_1');
    await press(page, 'Escape');
    const def = await page.$('#L-PROC_2');
    await def.evaluate((d) => d.scrollIntoView({ block: 'center' }));
    await def.click({ button: 'right' });
    await page.waitForFunction(() => !document.getElementById('editor').hidden);
    assert.equal(await page.$eval('#editor-text', (e) => e.value), 'PROC_2');
    await press(page, 'Escape');
  });

  await check('a failed run: its fatal line first, the whole message in view, an option never broken', async () => {
    await fresh();
    await page.setViewport({ width: 800, height: 900 });
    await load(page, 'zsdraw.85s', zsdraw, { final: false });
    // The page sets -n from the marker; taken off, the run fails as a user's would.
    if (await page.$eval('#n', (e) => e.checked)) {
      const before = await runCount(page);
      await page.evaluate(() => document.getElementById('n').click());
      await settled(page, before);
    }
    const shown = await page.evaluate(() => {
      const m = document.getElementById('messages');
      const opt = [...m.querySelectorAll('.opt')].find((s) => s.textContent === '-n');
      return { text: m.textContent, whole: m.scrollHeight <= m.clientHeight + 1, optLines: opt ? opt.getClientRects().length : 0,
        status: document.getElementById('status').dataset.status };
    });
    assert.notEqual(shown.status, '0');
    assert.ok(!shown.text.startsWith('tolvane: warning:'), 'the fatal line first: ' + shown.text);
    assert.match(shown.text.split('\n')[0], /use -n/);
    assert.ok(shown.whole, 'the whole message shows');
    assert.equal(shown.optLines, 1, '-n on one line');
    await page.setViewport({ width: 1440, height: 900 });
  });

  await check('the view shows tabs at the listing\'s columns; a copy holds the listing\'s own bytes', async () => {
    await fresh();
    await load(page, 'demo.85s', demo, { final: false });
    const r = await page.evaluate(() => {
      const view = document.getElementById('listing');
      const block = view.querySelector('.block');
      const range = document.createRange();
      range.selectNodeContents(block);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      const data = new DataTransfer();
      view.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
      sel.removeAllRanges();
      const listing = new TextDecoder().decode(new Uint8Array(window.tolvanePage.result().out));
      return { tabs: view.textContent.includes('\t'), copied: data.getData('text/plain'), listing };
    });
    assert.ok(!r.tabs, 'no tab in the view');
    assert.ok(r.copied.length > 100 && r.listing.startsWith(r.copied), 'the copy is the listing\'s text');
    assert.ok(r.copied.includes('\t'));
  });

  await check('the Go to box stays where it is when the search count appears', async () => {
    await fresh();
    await load(page, 'demo.85s', demo);
    const where = () => page.$eval('#goto', (e) => e.getBoundingClientRect().left);
    const before = await where();
    await page.$eval('#find', (e) => e.focus());
    await page.keyboard.type('LD');
    await page.waitForFunction(() => document.getElementById('find-count').textContent !== '');
    assert.equal(await where(), before);
    await page.$eval('#find', (e) => { e.value = ''; e.dispatchEvent(new Event('input', { bubbles: true })); });
  });

  await check('help: ? opens it with every key, Escape closes it and the focus comes back', async () => {
    await fresh();
    await load(page, 'demo.85s', demo);
    await page.$eval('#find', (e) => e.focus());
    await page.$eval('#listing', (e) => e.focus());
    await press(page, '?');
    assert.ok(await page.$eval('#help', (d) => d.open));
    const text = await page.$eval('#help', (d) => d.textContent);
    for (const k of ['Ctrl', 'Alt', 'Escape', 'double-click', 'long press', 'Home']) assert.ok(text.includes(k), k);
    for (const k of ['/', 'g', 'n', 'N', 'r', '?']) assert.ok(text.includes(k), k);
    await press(page, 'Escape');
    assert.ok(!(await page.$eval('#help', (d) => d.open)));
    assert.equal((await focused(page)).id, 'listing');
  });

  for (const [width, height] of [[1440, 900], [1280, 720], [390, 844]]) {
    const size = width + 'x' + height;
    await check(size + ': after a load the listing, its search matches and its messages are in view; no serious accessibility fault', async () => {
      await fresh(width, height);
      const narrow = width <= 820;
      await load(page, 'demo.85s', demo);
      await loadControl(page, demoCtl);
      assert.ok(await inWindow(page, '.listinghead'), 'the listing\'s head');
      const listingTop = await page.$eval('#listing', (e) => e.getBoundingClientRect().top);
      assert.ok(listingTop < height - 200, 'the listing starts at ' + listingTop);
      assert.ok(await inWindow(page, '#messages'), 'the messages');
      await page.$eval('#find', (e) => e.focus());
      await page.keyboard.type('countdown');
      await press(page, 'Enter');
      assert.ok((await markedLine(page)).inView, 'the match');
      assert.ok(await inWindow(page, '#find-count'), 'the count');
      assert.equal(await page.$eval('#panel', (e) => getComputedStyle(e).display === 'none'), narrow, 'the panel behind its button');
      assert.equal(await page.$eval('#outline', (e) => getComputedStyle(e).display === 'none'), narrow, 'the outline behind its button');
      await page.screenshot({ path: path.join(OUT, 'hands-' + size + '.png') });
      assert.deepEqual(await axe(page), [], 'accessibility at ' + size);
      if (narrow) {
        await page.click('#show-outline');
        assert.ok(await inWindow(page, '#outline-filter'), 'the outline opened');
        assert.equal(await page.$eval('#show-outline', (e) => e.getAttribute('aria-expanded')), 'true');
        await page.screenshot({ path: path.join(OUT, 'hands-' + size + '-outline.png') });
        assert.deepEqual(await axe(page), [], 'accessibility with the outline open');
        await page.click('#outline-rows .outline-row');
        assert.equal(await page.$eval('#outline', (e) => getComputedStyle(e).display), 'none', 'a row gone to closes the outline');
        await page.click('#show-panel');
        assert.ok(await inWindow(page, '.pick .button'), 'the file chooser in the opened panel');
        assert.ok(await inWindow(page, '#show-panel'), 'and the button that closes it');
        await page.screenshot({ path: path.join(OUT, 'hands-' + size + '-panel.png') });
        await press(page, 'Escape');
        assert.equal(await page.$eval('#panel', (e) => getComputedStyle(e).display), 'none', 'Escape closes the panel');
        assert.equal((await focused(page)).id, 'show-panel');
      }
      await page.$eval('#listing', (e) => e.focus());
      await press(page, '?');
      assert.ok(await page.$eval('#help', (d) => d.open));
      assert.deepEqual(await axe(page), [], 'accessibility with the help open');
      await page.screenshot({ path: path.join(OUT, 'hands-' + size + '-help.png') });
      await press(page, 'Escape');
    });
  }

  await check('no error on the page', async () => {
    assert.deepEqual(opened.errors, []);
  });
} finally {
  await opened.close();
  fs.rmSync(WORK, { recursive: true, force: true });
}
process.exit(summary(OUT));
