// The run view: the loaded program run on the simulated calculator (the
// same machine as tolvane-run, built into the page's WebAssembly module),
// its screen drawn sharp and enlarged, the keypad clicked or typed on, run,
// pause, step and run to the next wait for a key, the log, the lines that
// executed, and the run's trace handed to the listing.
import { $, state } from './dom.js';
import { buildKeypad, keyOfEvent, showHeld } from './keypad.js';
import { appendLog, clearLog, markExecuted } from './runlog.js';
import { textToBytes } from './text.js';
import { schedule } from './scheduler.js';

const CLOCK_HZ = 6000000;
// Colours of the calculator's LCD, as tolvane-run's PNG screens have them.
const LIGHT = [0xb4, 0xc0, 0xa8];
const DARK = [0x22, 0x2a, 0x22];
// The command line's exit status for each end.
const END_STATUS = { returned: 0, budget: 10, keys: 10, stopped: 11 };
// Instructions a frame runs at most when running to the next wait.
const FAST_SLICE = 400000;

export const calc = {
  run: null, image: null, mode: 'none', options: '', frame: 0, last: 0, held: null, marksAt: 0,
  traceChecked: false, traceWorks: false,
};

// The words of a tolvane-run option text, with '…' and "…" quoting as a shell does.
export function optionWords(text) {
  const words = [];
  let w = null;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "'" || c === '"') {
      const e = text.indexOf(c, i + 1);
      const end = e < 0 ? text.length : e;
      w = (w || '') + text.slice(i + 1, end);
      i = end;
    } else if (/\s/.test(c)) {
      if (w !== null) words.push(w);
      w = null;
    } else {
      w = (w || '') + c;
    }
  }
  if (w !== null) words.push(w);
  return words;
}

// ------------------------------------------------------- the screen

const canvas = $('calc-screen');
const ctx = canvas.getContext('2d');
const pixels = ctx.createImageData(128, 64);

export function drawScreen(bytes) {
  const d = pixels.data;
  for (let i = 0; i < 1024; i++) {
    const b = bytes ? bytes[i] : 0;
    for (let k = 0; k < 8; k++) {
      const c = (b >> (7 - k)) & 1 ? DARK : LIGHT;
      const p = (i * 8 + k) * 4;
      d[p] = c[0];
      d[p + 1] = c[1];
      d[p + 2] = c[2];
      d[p + 3] = 255;
    }
  }
  ctx.putImageData(pixels, 0, 0);
}

// ------------------------------------------------------- the run

function dropRun() {
  if (calc.frame) cancelAnimationFrame(calc.frame);
  calc.frame = 0;
  if (calc.run) calc.run.delete();
  calc.run = null;
  calc.mode = 'none';
}

// A fresh run of the loaded program with the options of the field; false
// (with the command line's message) when it cannot start.
function startRun() {
  dropRun();
  clearLog(0);
  markExecuted(null);
  if (!state.module || !state.image) return false;
  calc.image = state.image;
  calc.options = $('run-options').value;
  const words = optionWords(calc.options);
  const r = state.module.startRun(state.image.bytes, words);
  $('run-command').textContent = ['tolvane-run', state.image.name].concat(words).join(' ');
  if (r.status !== 0) {
    appendLog(r.err);
    showStatus('not started · exit status ' + r.status, 'failed');
    drawScreen(null);
    return false;
  }
  calc.run = r.run;
  const st = calc.run.status();
  clearLog(st.size);
  calc.mode = 'paused';
  afterSlice();
  return true;
}

function ensureRun() {
  if (calc.run && calc.image === state.image && calc.options === $('run-options').value) return true;
  return startRun();
}

function showStatus(text, kind) {
  const el = $('run-status');
  el.textContent = text;
  el.dataset.kind = kind;
}

function seconds(t) {
  return (t / CLOCK_HZ).toFixed(2) + ' s';
}

// Draws what a slice left: the screen, the log's new lines, the state.
function afterSlice(marks = false) {
  const r = calc.run;
  if (!r) return;
  drawScreen(r.screen());
  appendLog(r.log());
  const st = r.status();
  const count = st.steps.toLocaleString('en') + ' instructions · ' + seconds(st.tstates);
  if (st.ended) {
    calc.mode = 'ended';
    showStatus('ended · exit status ' + END_STATUS[st.end] + ' · ' + st.reason + ' · ' + count, st.end === 'returned' ? 'ok' : 'failed');
  } else if (st.waiting || (st.idle && calc.mode === 'running')) {
    showStatus((calc.mode === 'running' ? 'waiting for a key' : 'paused at a wait for a key') + ' · ' + count, 'wait');
  } else {
    showStatus((calc.mode === 'running' ? 'running' : 'paused') + ' · at ' + hexAt(st) + ' · ' + count, calc.mode);
  }
  const now = performance.now();
  if (marks || st.ended || calc.mode !== 'running' || now - calc.marksAt > 1000) {
    calc.marksAt = now;
    markExecuted(r.flags());
  }
  $('calc').dataset.mode = calc.mode;
  $('calc').dataset.steps = String(st.steps);
  $('run-use').disabled = st.steps === 0;
  updateButtons();
}

function hexAt(st) {
  const inProgram = st.pc - st.base >= 0 && st.pc - st.base < st.size;
  return (inProgram ? 'P+' : '$') + (inProgram ? st.pc - st.base : st.pc).toString(16).toUpperCase().padStart(4, '0');
}

function updateButtons() {
  const ended = calc.mode === 'ended';
  $('run-go').disabled = ended || calc.mode === 'running';
  $('run-pause').disabled = calc.mode !== 'running' && calc.mode !== 'fast';
  $('run-step').disabled = ended || calc.mode === 'running' || calc.mode === 'fast';
  $('run-wait').disabled = ended || calc.mode === 'running' || calc.mode === 'fast';
}

function frame(now) {
  calc.frame = 0;
  const r = calc.run;
  if (!r || (calc.mode !== 'running' && calc.mode !== 'fast')) return;
  let end;
  if (calc.mode === 'running') {
    // calculator time as it passes, at most a tenth of a second a frame
    const dt = Math.min(100, Math.max(0, now - calc.last));
    end = r.advance(1e12, Math.round(dt * CLOCK_HZ / 1000), false);
  } else {
    end = r.advance(FAST_SLICE, 1e15, true);
    if (end === 'waiting') calc.mode = 'paused';
  }
  calc.last = now;
  if (end === 'ended') calc.mode = 'ended';
  afterSlice();
  if (calc.mode === 'running' || calc.mode === 'fast') calc.frame = requestAnimationFrame(frame);
}

function go(mode) {
  if (!ensureRun() || calc.mode === 'ended') return;
  calc.mode = mode;
  calc.last = performance.now();
  if (!calc.frame) calc.frame = requestAnimationFrame(frame);
  updateButtons();
}

export function pause() {
  if (calc.mode !== 'running' && calc.mode !== 'fast') return;
  calc.mode = 'paused';
  afterSlice(true);
}

function stepOne() {
  if (!ensureRun() || calc.mode === 'ended') return;
  calc.mode = 'paused';
  calc.run.advance(1, 1e15, false);
  afterSlice(true);
}

// Runs to the end as fast as the machine goes, or (without a key script) to
// where the program looks for a key the user has not pressed: for tests and
// the benchmark. Returns the state and the time the run took in the page.
export function runToEnd(maxSteps = 1e12) {
  if (!ensureRun()) return null;
  const t0 = performance.now();
  let end = '';
  let left = maxSteps;
  const before = calc.run.status().steps;
  while (end !== 'ended' && left > 0) {
    end = calc.run.advance(Math.min(left, 1e6), 1e15, true);
    const st = calc.run.status();
    if (st.waiting) break;
    left = maxSteps - (st.steps - before);
  }
  const t1 = performance.now();
  calc.mode = end === 'ended' ? 'ended' : 'paused';
  afterSlice(true);
  return { status: calc.run.status(), ms: t1 - t0, drawn: performance.now() - t0 };
}

// ------------------------------------------------------- keys

// A key pressed on the keypad or typed on the screen is the run's next key:
// the program gets it at its next wait for a key, as a key of a script.
function keyDown(name) {
  if (!ensureRun() || calc.mode === 'ended') return;
  calc.run.press(name);
  calc.held = name;
  showHeld(name, true);
  afterSlice();
}

function keyUp(name) {
  showHeld(name, false);
  if (calc.held === name) calc.held = null;
}

buildKeypad(keyDown, keyUp);

// Typed on the screen: the keys of the legend press the calculator's keys,
// and no shortcut of the page acts.
canvas.addEventListener('keydown', (e) => {
  const name = keyOfEvent(e);
  if (!name) return;
  e.preventDefault();
  e.stopPropagation();
  if (!e.repeat) keyDown(name);
});
canvas.addEventListener('keyup', (e) => {
  const name = keyOfEvent(e);
  if (!name) return;
  e.preventDefault();
  e.stopPropagation();
  keyUp(name);
});
canvas.addEventListener('blur', () => { if (calc.held) keyUp(calc.held); });

$('run-go').addEventListener('click', () => go('running'));
$('run-pause').addEventListener('click', pause);
$('run-step').addEventListener('click', stepOne);
$('run-wait').addEventListener('click', () => go('fast'));
$('run-restart').addEventListener('click', () => {
  startRun();
  canvas.focus();
});
$('run-options').addEventListener('keydown', (e) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    startRun();
  }
});

// ------------------------------------------------------- the trace

// Whether the tool takes a run's trace (--trace=FILE): a run that names a
// trace file that is not there says which.
function traceSupported() {
  if (calc.traceChecked) return calc.traceWorks;
  calc.traceChecked = true;
  try {
    const r = state.module.run(['/examples/tiny.85s', '-t/data/TASM80.TAB', '--trace=/no-such-trace']);
    const err = new TextDecoder().decode(r.err);
    calc.traceWorks = !/unknown option '--trace/.test(err);
  } catch (e) {
    calc.traceWorks = false;
  }
  return calc.traceWorks;
}

// The listing with this run's trace: --infer --trace=FILE, so that the code
// the run found is code in the listing at once.
$('run-use').addEventListener('click', () => {
  if (!calc.run) return;
  state.runTrace = { image: state.image, name: 'page-run.trace', bytes: textToBytes(calc.run.trace(), false) };
  if (!$('infer').checked) $('infer').checked = true;
  $('run-used').hidden = false;
  schedule(0);
});
$('run-unuse').addEventListener('click', () => {
  state.runTrace = null;
  $('run-used').hidden = true;
  schedule(0);
});

// When the module is ready and when a new program is loaded.
export function runReady() {
  $('run-use').hidden = !traceSupported();
}

export function programChanged() {
  if (calc.image === state.image) return;
  dropRun();
  calc.image = null;
  clearLog(0);
  markExecuted(null);
  drawScreen(null);
  if (state.runTrace && state.runTrace.image !== state.image) {
    state.runTrace = null;
    $('run-used').hidden = true;
  }
  $('calc').dataset.mode = 'none';
  $('calc').dataset.steps = '0';
  showStatus(state.image ? 'not started' : 'no program', 'none');
  $('run-command').textContent = state.image ? 'tolvane-run ' + state.image.name : '';
  updateButtons();
}

drawScreen(null);
updateButtons();
