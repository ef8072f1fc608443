// What the browser tests and the page benchmark share: a static server for the
// built page on 127.0.0.1 that records every request, Debian's
// chromium-headless-shell started through puppeteer-core, the page opened in
// it with its errors recorded, waiting for the page to finish a run, and the
// tally of a test's checks.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves `dir` on a free port of 127.0.0.1. `requests` lists every path asked for.
export async function serve(dir) {
  const requests = [];
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push(url.pathname);
    let file = path.join(root, decodeURIComponent(url.pathname));
    if (url.pathname.endsWith('/')) file = path.join(file, 'index.html');
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = 'http://127.0.0.1:' + server.address().port;
  return { origin, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

export function chromiumPath() {
  for (const p of [process.env.CHROMIUM, '/usr/bin/chromium-headless-shell', '/usr/lib/chromium/chromium-headless-shell']) {
    if (p && fs.existsSync(p)) return p;
  }
  throw new Error('chromium-headless-shell not found (Debian package chromium-headless-shell, or set CHROMIUM)');
}

// A browser with a fresh profile, offline as far as the browser's own
// services go; --no-sandbox only when running as root.
export async function launch() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: 'shell', userDataDir, args,
    defaultViewport: { width: 1440, height: 900 },
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// The number of runs the page has finished.
export function runCount(page) {
  return page.$eval('#listing', (el) => Number(el.dataset.run));
}

// Waits until the page has finished a run after run number `before` and has
// nothing pending.
export async function settled(page, before) {
  await page.waitForFunction((n) => document.body.dataset.state === 'idle'
    && Number(document.getElementById('listing').dataset.run) > n, { timeout: 30000 }, before);
}

// Waits until the page has nothing to read or run.
export async function quiet(page) {
  await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout: 30000 });
}

// Hands `file` to the page's file input, as a user choosing it does.
export async function chooseImage(page, file) {
  const input = await page.$('#image');
  await input.uploadFile(file);
}

// The built page in `dir`, served and opened in a fresh browser, once it is
// ready: `errors` collects what the page reports as errors, `requested`
// every address it asks for.
export async function openPage(dir) {
  const server = await serve(dir);
  const { browser, close } = await launch();
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  const requested = [];
  page.on('request', (r) => requested.push(r.url()));
  await page.goto(server.origin + '/', { waitUntil: 'load' });
  await quiet(page);
  return {
    server, browser, page, errors, requested,
    // The page afresh, at the default size.
    reset: async () => {
      await page.setViewport({ width: 1440, height: 900 });
      await page.reload({ waitUntil: 'load' });
      await quiet(page);
    },
    close: async () => {
      await close();
      await server.close();
    },
  };
}

// A test's checks: each runs on its own, a failure is reported with its
// stack and does not stop the rest, and `recovery.afterFailure` (when set)
// gives the next check a fresh page. `summary` prints the last line and
// gives the exit status.
export function tally() {
  let failures = 0;
  let count = 0;
  const recovery = { afterFailure: null };
  async function check(name, fn) {
    count++;
    try {
      await fn();
      console.log('ok ' + count + ' - ' + name);
    } catch (e) {
      failures++;
      console.log('not ok ' + count + ' - ' + name);
      console.log(String(e && e.stack || e).split('\n').map((l) => '    ' + l).join('\n'));
      if (recovery.afterFailure) await recovery.afterFailure().catch((err) => console.log('    (reload failed: ' + err + ')'));
    }
  }
  function summary(out) {
    console.log(failures ? failures + ' of ' + count + ' checks failed' : 'all ' + count + ' checks passed');
    if (out) console.log('screenshots: ' + out);
    return failures ? 1 : 0;
  }
  return { check, recovery, summary };
}
