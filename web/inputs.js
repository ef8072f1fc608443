// The page's inputs and outputs: the program file (chosen, dropped or a
// shipped example), an uploaded table or header, a control file, the option
// controls, and the downloads of the listing and the control file.
import { $, FLAGS, LISTS, MARKER_USGARD, MARKER_ZSHELL, SHIPPED_HEADER, SHIPPED_TABLE, WORK, ZSHELL_HEADER, state } from './dom.js';
import { asmName, plainName, utf8 } from './text.js';
import { schedule } from './scheduler.js';
import { listing } from './view.js';
import { restart, writeFiles } from './engine.js';
import { showDetached, updateControlFile } from './editing.js';

// -------------------------------------------------------------- inputs

// A run follows every file read, so the page counts as busy from here on.
function readFile(file) {
  document.body.dataset.state = 'pending';
  return file.arrayBuffer().then((b) => new Uint8Array(b), (e) => {
    document.body.dataset.state = 'idle';
    throw e;
  });
}

// The shell's marker byte: the second byte of the program string, two bytes
// in front of the program part (which starts at the header word + 64).
function shellMarker(bytes) {
  if (bytes.length < 57) return -1;
  const at = (bytes[55] | (bytes[56] << 8)) + 62;
  return at < bytes.length ? bytes[at] : -1;
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function setImage(name, bytes) {
  // One program, one control file: another image detaches it, with an
  // offer to keep it.
  const another = !state.image || !sameBytes(state.image.bytes, bytes);
  if (another && state.ctl) {
    state.detached = { ctl: state.ctl, undo: state.undo, from: state.image.name };
    state.ctl = null;
    state.undo = [];
    updateControlFile();
    showDetached();
  }
  // -n from the shell the file names; anything else leaves it as it was.
  const marker = shellMarker(bytes);
  if (marker === MARKER_ZSHELL) $('n').checked = true;
  else if (marker === MARKER_USGARD) $('n').checked = false;
  state.zshell = marker === MARKER_ZSHELL;
  showHeaderNotice();
  state.image = { name, bytes };
  state.fresh = true;
  state.readAt = performance.now();
  $('image-name').textContent = name + ' (' + bytes.length.toLocaleString('en') + ' bytes)';
  schedule(0);
}

function takeImage(file) {
  if (!file) return;
  state.pickedAt = performance.now();
  readFile(file).then((bytes) => setImage(file.name, bytes), (e) => {
    $('messages').textContent = 'The file could not be read: ' + e + '\n';
  });
}

$('image').addEventListener('change', (e) => takeImage(e.target.files[0]));

for (const [kind, shipped] of [['table', SHIPPED_TABLE], ['header', SHIPPED_HEADER]]) {
  $(kind).addEventListener('change', (e) => {
    const file = e.target.files[0];
    if (!file) return;
    readFile(file).then((bytes) => {
      state[kind] = { name: file.name, bytes };
      $(kind + '-name').textContent = plainName(file.name, shipped);
      $(kind + '-kind').textContent = 'uploaded';
      $(kind + '-reset').hidden = false;
      if (kind === 'header') showHeaderNotice();
      schedule(0);
    }, (e) => {
      $('messages').textContent = 'The file could not be read: ' + e + '\n';
    });
  });
  $(kind + '-reset').addEventListener('click', () => {
    state[kind] = null;
    $(kind).value = '';
    $(kind + '-name').textContent = shipped;
    $(kind + '-kind').textContent = 'shipped';
    $(kind + '-reset').hidden = true;
    if (kind === 'header') showHeaderNotice();
    schedule(0);
  });
}

// The shipped header: USGARD.H, the default, or ZSHELL.H. While a header
// is uploaded the choice gives way to its name.
function showHeaderNotice() {
  $('header-name').hidden = !state.header;
  $('header-shipped').hidden = !!state.header;
  $('header-shipped').value = state.shippedHeader;
  // A ZShell program read with the default header: one line offers
  // ZSHELL.H, and the header changes only when the user takes it.
  $('header-notice').hidden = !(state.zshell && !state.header && state.shippedHeader === SHIPPED_HEADER);
}

function useShippedHeader(name) {
  state.shippedHeader = name;
  showHeaderNotice();
  schedule(0);
}

$('header-shipped').addEventListener('change', (e) => useShippedHeader(e.target.value));
$('header-use').addEventListener('click', () => useShippedHeader(ZSHELL_HEADER));

$('ctl').addEventListener('change', (e) => {
  const file = e.target.files[0];
  if (!file) return;
  readFile(file).then((bytes) => {
    let bytewise = false;
    try {
      utf8.decode(bytes);
    } catch (err) {
      bytewise = true;
    }
    state.ctl = { name: file.name, bytes, bytewise, edited: false };
    state.undo = [];
    state.detached = null;
    showDetached();
    updateControlFile();
    schedule(0);
  }, (e) => {
    $('messages').textContent = 'The file could not be read: ' + e + '\n';
  });
});
$('ctl-reset').addEventListener('click', () => {
  state.ctl = null;
  state.undo = [];
  state.detached = null;
  $('ctl').value = '';
  showDetached();
  updateControlFile();
  schedule(0);
});

for (const id of FLAGS.concat(['infer', 'xref'])) $(id).addEventListener('change', () => schedule(0));
for (const id of LISTS.concat(['s'])) $(id).addEventListener('input', () => schedule(150));

$('download').addEventListener('click', () => {
  if (!state.result || !state.image) return;
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([state.result.out], { type: 'text/plain' }));
  a.download = asmName(plainName(state.image.name, 'program.85s'));
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
});

export function save(bytes, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// The page's control file written onto itself by the run shown (the
// command line shown with --write-ctl=F for its --ctl=F): the file's own
// lines in their order, its # comments and blank lines included, then what
// the run adds to them. Null when the run fails.
function rewrittenControl(p) {
  const FS = state.module.FS;
  try {
    writeFiles(FS, p.files);
    const r = state.module.run(p.args.concat(['--write-ctl=' + p.ctlName]));
    return r.status === 0 ? FS.readFile(WORK + '/' + p.ctlName) : null;
  } catch (e) {
    restart();
    return null;
  }
}

// The control file of the current run: with a control file attached, that
// file rewritten by the run, so that what the user wrote in it stays as it
// stands; without one, the file the run wrote (every label's name and the
// declarations of the options).
$('save-ctl').addEventListener('click', () => {
  if (!state.written || !state.image || !state.module) return;
  const p = listing.plan;
  const bytes = p && p.ctlName ? rewrittenControl(p) : state.written;
  if (!bytes) {
    $('messages').textContent += 'The control file could not be written.\n';
    return;
  }
  const name = asmName(plainName(state.image.name, 'program.85s'), '.ctl');
  save(bytes, name);
  // Saved, the page's own control file is a file of the user's, and the
  // messages name it so.
  if (state.ctl && state.ctl.made) {
    state.ctl = Object.assign({}, state.ctl, { made: false, name });
    updateControlFile();
  }
});

$('copy').addEventListener('click', () => {
  const text = $('command').textContent;
  if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
});

// Dropping a file anywhere on the page.
let dragDepth = 0;
const veil = $('dropveil');
window.addEventListener('dragenter', (e) => {
  e.preventDefault();
  dragDepth++;
  veil.classList.add('on');
});
window.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) { dragDepth = 0; veil.classList.remove('on'); }
});
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  veil.classList.remove('on');
  const file = e.dataTransfer && e.dataTransfer.files[0];
  takeImage(file);
});

// A shipped example, offered as a link that chooses it.
export function addExample(name, bytes) {
  const list = $('example-list');
  if (list.querySelector('[data-name="' + CSS.escape(name) + '"]')) return;
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'link';
  b.dataset.name = name;
  b.textContent = name;
  b.addEventListener('click', () => setImage(name, bytes.slice()));
  list.appendChild(b);
  $('examples').hidden = false;
}
