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
// files, the shell from the marker byte, the ZShell header's offer, a control
// file detached by another image, that the page asks for nothing but its own
// files, that the model of the lines the page draws from is the tool's
// --map, and saves screenshots into --out. Reading the listing (outline,
// search, go-to, editing in place, the layout) is reading.mjs's.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chooseImage, openPage, quiet, runCount, settled } from './harness.mjs';
import { HANDLERS, OUT, PAGE, ROOT, WORK, check, finish, ownFilesOnly, recovery, choose, disassemble, expandTabs, isZShell, marked, pageState, runCli, sameAsCli, setOptions, stage } from './pagecheck.mjs';

const examples = fs.readdirSync(path.join(ROOT, 'examples')).filter((n) => n.endsWith('.85s')).sort();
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

const KINDS = ['blank', 'comment', 'directive', 'label', 'instruction', 'data'];

// The model of the lines that the page's run handed back, written as
// --map=FILE writes it, equals the tool's map for the same command line; and
// the page's address of every line is the model's (label, instruction and
// data lines).
async function sameModelAsCli(page, shown, files) {
  const { model, addresses } = await page.evaluate(() => ({
    model: window.tolvanePage.lineModel(), addresses: window.tolvanePage.lineAddresses() }));
  assert.ok(model, 'the run handed back a model');
  const cli = runCli(shown.command + ' --map=page.map', files);
  assert.equal(cli.status, 0);
  const text = [];
  for (let i = 0; i < model.kinds.length; i++) {
    const hex = model.addresses[i] < 0 ? '-' : model.addresses[i].toString(16).toUpperCase().padStart(4, '0');
    const k = model.nameLines.indexOf(i);
    const uses = model.uses.slice(model.useStarts[i], model.useStarts[i + 1]).map((u) => model.names[u]);
    text.push([i + 1, KINDS[model.kinds[i]], hex, k < 0 ? '-' : model.names[k], uses.join(',') || '-'].join(' ') + '\n');
  }
  assert.equal(text.join(''), fs.readFileSync(path.join(cli.dir, 'page.map'), 'latin1'), 'the model of the lines');
  assert.equal(addresses.length, shown.listing.split('\n').length);
  for (let i = 0; i < model.kinds.length; i++) {
    assert.equal(addresses[i], model.kinds[i] >= 3 ? model.addresses[i] : -1, 'the address of line ' + (i + 1));
  }
}

const opened = await openPage(PAGE);
const { page } = opened;

try {
  recovery.afterFailure = opened.reset;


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
        await sameModelAsCli(page, shown, { [name]: bytes });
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
      const m = window.tolvanePage.module();
      m.run = m.runMapped = () => { throw new WebAssembly.RuntimeError('unreachable'); };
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


  await check('the page asks for its own files only and reports no error', async () => ownFilesOnly(opened));
} finally {
  await opened.close();
}
finish();
