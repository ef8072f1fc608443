// The page: reads the chosen program file and the option controls, runs the
// disassembler (the command-line tool built to WebAssembly) on the same
// arguments that it shows as the command line, and shows the listing with
// every label use linked to its definition, an outline of its routines and
// data, search and go-to, and renaming and commenting in place through the
// page's own control file. This module starts the page: it runs the tool
// when asked, shows each run's result, and ties the other modules together.
import { STATUS_TEXT, commandLine, execute, life, loadModule, plan } from './engine.js';
import { asmName, bytesToText } from './text.js';
import { buildOutline, outline, went } from './outline.js';
import { closeEditor, edits, hideTools, showTools } from './editing.js';
import { lineAddresses } from './addresses.js';
import { listing, renderListing, shown } from './view.js';
import { refreshSearch } from './navigate.js';
import { $, state } from './dom.js';
import { addExample } from './inputs.js';
import { runner, schedule } from './scheduler.js';
import { named, ordered, showMessages } from './messages.js';
import { closePanels, narrow, showListing } from './layout.js';
import './keys.js';
import './copy.js';
import { calc, drawScreen, programChanged, runReady, runToEnd } from './runview.js';
import { markExecuted } from './runlog.js';



function runNow() {
  state.timer = 0;
  if (!state.module) {
    document.body.dataset.state = 'loading';
    state.wanted = true;  // the run follows when the module is ready
    return;
  }
  if (!state.image) {
    $('command').textContent = 'tolvane sourcefile.85s [options]';
    document.body.dataset.state = 'idle';
    return;
  }
  const p = plan();
  $('command').textContent = commandLine(p.args);
  const t0 = performance.now();
  const run = execute(p);
  const t1 = performance.now();
  show(run, p);
  if (state.fresh) {
    state.fresh = false;
    showListing();
  }
  const t2 = performance.now();
  // From the choice of a file (or from the change of an option) to the
  // first frame painted with the new listing.
  const start = state.pickedAt || t0;
  const timings = { read: state.pickedAt ? state.readAt - state.pickedAt : 0, run: t1 - t0, view: t2 - t1,
    outline: outline.builtIn, paint: null, total: null, addresses: null };
  state.pickedAt = 0;
  state.timings = timings;
  const shown = listing.text;
  requestAnimationFrame(() => setTimeout(() => {
    const t3 = performance.now();
    timings.paint = t3 - t2;
    timings.total = t3 - start;
    // Once the listing is painted, and before anyone can ask, the lines'
    // addresses for go-to and the cross-reference places, from the model.
    if (listing.count && listing.text === shown) {
      setTimeout(() => {
        if (listing.text !== shown) return;
        if (listing.addresses) {
          timings.addresses = 0;  // learnt already, by a run's marks
          return;
        }
        const t4 = performance.now();
        lineAddresses();
        timings.addresses = performance.now() - t4;
      }, 0);
    }
  }, 0));
  document.body.dataset.state = 'idle';
}


function show(run, p) {
  const result = run.result;
  state.result = result;
  state.written = run.written;
  const status = $('status');
  status.dataset.status = String(result.status);
  if (result.crash) {
    status.textContent = 'stopped';
    showMessages($('messages'), 'The disassembler stopped on this input: ' + result.crash + '\n', true);
  } else {
    status.textContent = 'exit status ' + result.status + ' · ' + (STATUS_TEXT[result.status] || 'failed');
    const failed = result.status !== 0;
    showMessages($('messages'), named(ordered(bytesToText(result.err), failed), p), failed);
  }
  const text = bytesToText(result.out);
  closeEditor();
  renderListing(text, p, run.model);
  $('listing').dataset.empty = 'run';
  const lines = listing.count;
  $('stats').textContent = p.imageName + ' · ' + state.image.bytes.length.toLocaleString('en') + ' bytes · '
    + lines.toLocaleString('en') + ' lines';
  const dl = $('download');
  dl.disabled = result.status !== 0 || result.out.length === 0;
  dl.textContent = 'Download ' + asmName(p.imageName);
  $('save-ctl').disabled = dl.disabled || !state.written;
  state.history = [];
  $('back').hidden = true;
  buildOutline();
  refreshSearch();
  $('goto-result').textContent = '';
  programChanged();
  markExecuted();
  $('listing').dataset.run = String(++state.runs);
}

// For automation and the benchmark: the raw bytes of the last run, its
// timings, and the WebAssembly instance.
window.tolvanePage = {
  result: () => state.result && { status: state.result.status, out: Array.from(state.result.out),
    err: state.result.err ? Array.from(state.result.err) : null },
  timings: () => state.timings,
  module: () => state.module,
  control: () => state.ctl && Array.from(state.ctl.bytes),
  // The model of the listing's lines that the run handed back, and the
  // lines' addresses the page took from it.
  lineModel: () => listing.model && Object.fromEntries(Object.entries(listing.model).map(([k, v]) => [k, Array.from(v)])),
  lineAddresses: () => Array.from(lineAddresses()),
  // The run on the calculator: run it to its end (or a wait for a key) at
  // full speed, and its screen as drawn, one byte a pixel (1 dark).
  runToEnd,
  runStatus: () => calc.run && calc.run.status(),
  runTrace: () => calc.run && calc.run.trace(),
  drawScreen,
  screenPixels: () => {
    const d = document.getElementById('calc-screen').getContext('2d').getImageData(0, 0, 128, 64).data;
    const out = [];
    for (let i = 0; i < d.length; i += 4) out.push(d[i] < 0x80 ? 1 : 0);
    return out;
  },
};

function ready() {
  runReady();
  if (state.wanted) {
    state.wanted = false;
    schedule(0);
  } else if (!state.timer) {
    document.body.dataset.state = 'idle';
  }
}

function failed(e) {
  document.body.dataset.state = 'failed';
  $('messages').textContent = 'The disassembler could not be loaded: ' + e + '\n';
}

runner.run = runNow;
went.row = () => { if (narrow()) closePanels(); };
edits.show = show;
shown.cleared = hideTools;
shown.definition = showTools;
Object.assign(life, { ready, failed, example: addExample });
loadModule().then(ready, failed);
