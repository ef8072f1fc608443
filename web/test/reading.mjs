#!/usr/bin/env node
// Reading the listing on the page, in a real browser against the command-line
// tool: the outline, cross-reference places, search, go-to, renaming,
// commenting and noting in place with the control file saved and given to the
// tool, and the layout at 1440x900 and 1280x720.
//
//   node web/test/reading.mjs --page build/wasm/web --tolvane build/release/tolvane
//                             --root . --out build/wasm/browser-test
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openPage, runCount, settled } from './harness.mjs';
import { HANDLERS, OUT, PAGE, ROOT, check, finish, ownFilesOnly, recovery, definitionAt, disassemble, downloadInto, linesOf, marked, pageState, runCli, sameAsCli, stage, withControl } from './pagecheck.mjs';


const opened = await openPage(PAGE);
const { page } = opened;

try {
  recovery.afterFailure = opened.reset;
  const demo = fs.readFileSync(path.join(ROOT, 'examples/demo.85s'));
  const demoCtl = fs.readFileSync(path.join(ROOT, 'examples/demo.ctl'));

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


  await check('the page asks for its own files only and reports no error', async () => ownFilesOnly(opened));
} finally {
  await opened.close();
}
finish();
