// Loading and running the tool: the WebAssembly module, the files and
// arguments of a run (the same command line the page shows), and one run in
// the module's in-memory file system.
import { $, FLAGS, LISTS, SHIPPED_HEADER, SHIPPED_TABLE, WORK, state } from './dom.js';
import { plainName, shellWord } from './text.js';

// ------------------------------------------------------- command line

function listValues(id) {
  return $(id).value.split(/\s+/).filter((v) => v !== '');
}

// The run's files and its arguments (without the program name), in the
// order the options act: origins before declarations. `ctl` is the control
// file to run with (the page's own unless an edit is being tried).
export function plan(ctl = state.ctl) {
  // Each file gets a name of its own: the shipped table and header keep the
  // default names, uploads and the image give way with a leading "_".
  const taken = new Set();
  const own = (name) => {
    while (taken.has(name)) name = '_' + name;
    taken.add(name);
    return name;
  };
  const files = [];
  const options = [];
  if (!state.table) files.push({ name: own(SHIPPED_TABLE), shipped: '/data/' + SHIPPED_TABLE });
  // A shipped header other than the default is named with -h, as the
  // command line needs it.
  let shippedHeader = null;
  if (!state.header) {
    shippedHeader = own(state.shippedHeader);
    files.push({ name: shippedHeader, shipped: '/data/' + state.shippedHeader });
  }
  const imageName = own(plainName(state.image.name, 'program.85s'));
  files.push({ name: imageName, bytes: state.image.bytes });
  for (const [upload, letter, shipped] of [[state.table, 't', SHIPPED_TABLE], [state.header, 'h', SHIPPED_HEADER]]) {
    if (!upload) {
      if (letter === 'h' && state.shippedHeader !== SHIPPED_HEADER) options.push('-h' + shippedHeader);
      continue;
    }
    const name = own(plainName(upload.name, shipped));
    files.push({ name, bytes: upload.bytes });
    options.push('-' + letter + name);
  }
  const args = [imageName].concat(options);
  for (const id of FLAGS) if ($(id).checked) args.push('-' + id);
  const span = $('s').value.trim();
  if (span !== '' && span !== '50') args.push('-s' + span);
  for (const id of LISTS) for (const v of listValues(id)) args.push('-' + id + v);
  if ($('infer').checked) args.push('--infer');
  let ctlName = null;
  if (ctl) {
    ctlName = own(plainName(ctl.name, 'program.ctl'));
    files.push({ name: ctlName, bytes: ctl.bytes });
    args.push('--ctl=' + ctlName);
  }
  if ($('xref').checked) args.push('--xref');
  // The trace of the run on the page, when the listing is to use it.
  if (state.runTrace && state.runTrace.image === state.image) {
    const traceName = own(state.runTrace.name);
    files.push({ name: traceName, bytes: state.runTrace.bytes });
    args.push('--trace=' + traceName);
  }
  // The run also writes its control file, into memory only, for "Save .ctl".
  const written = own('written.ctl');
  return { args, files, imageName, ctlName, ctlMade: !!(ctl && ctl.made), written, final: args.includes('-f') };
}

export function commandLine(args) {
  return ['tolvane'].concat(args.map(shellWord)).join(' ');
}

// --------------------------------------------------------------- runs

// What the page does when a module is ready or fails to load, and with each
// shipped example it finds: set by the page's start.
export const life = { ready: () => {}, failed: () => {}, example: () => {} };

// A fresh module after a trap: the old one is in an unknown state.
export function restart() {
  loadModule().then(life.ready, life.failed);
}

export function loadModule() {
  state.module = null;
  return Promise.resolve().then(() => createTolvane()).then((m) => {
    m.FS.mkdir(WORK);
    state.module = m;
    for (const name of m.FS.readdir('/examples').filter((n) => n !== '.' && n !== '..').sort()) {
      life.example(name, m.FS.readFile('/examples/' + name));
    }
    return m;
  });
}



export function writeFiles(FS, files) {
  for (const name of FS.readdir(WORK)) {
    if (name !== '.' && name !== '..') FS.unlink(WORK + '/' + name);
  }
  for (const f of files) {
    FS.writeFile(WORK + '/' + f.name, f.bytes || FS.readFile(f.shipped));
  }
  FS.chdir(WORK);
}

// Runs plan `p`: the command line it shows, plus the control file of the
// run written into memory. Returns {result, written, model}: the listing and
// messages, the control file, and the model of the listing's lines from the
// walk that wrote it (null without a listing); a trap starts a fresh module.
export function execute(p) {
  const FS = state.module.FS;
  try {
    writeFiles(FS, p.files);
    const result = state.module.runMapped(p.args.concat(['--write-ctl=' + p.written]));
    let written = null;
    if (result.status === 0 && FS.analyzePath(WORK + '/' + p.written).exists) written = FS.readFile(WORK + '/' + p.written);
    const model = result.model;
    if (model) model.names = model.names === '' ? [] : model.names.split('\n');
    return { result, written, model };
  } catch (e) {
    // The module is in an unknown state after a trap: start a fresh one.
    restart();
    return { result: { status: -1, out: new Uint8Array(0), err: null, crash: String(e && e.message || e) }, written: null,
      model: null };
  }
}


export const STATUS_TEXT = {
  0: 'listing written',
  1: 'instruction table cannot be opened',
  2: 'image cannot be opened',
  3: 'an option value or the control file does not read',
  4: 'not a program the tool can read',
  5: 'relocation table outside the file',
  6: 'output file is an input',
  7: 'output cannot be written',
  8: 'out of memory',
};
