// Editing in place through the page's control file: the label tools beside a
// label line, the editor for a name, a comment line or a note, each edit tried
// by the tool before it is kept, Undo, and a control file detached by another
// image.
import { STATUS_TEXT, commandLine, execute, plan } from './engine.js';
import { asmName, bytesToText, bytewiseText, escapeHtml, hex4, plainName, textToBytes } from './text.js';
import { schedule } from './scheduler.js';
import { listing, scrollToDefinition } from './view.js';
import { justFollowed } from './navigate.js';
import { named, ordered } from './messages.js';
import { $, state } from './dom.js';

// ------------------------------------------------------ editing in place

// The page's control file as lines, and back.
function ctlLines(ctl) {
  const text = ctl.bytewise ? bytewiseText(ctl.bytes) : bytesToText(ctl.bytes);
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

function directiveAt(line) {
  const f = line.replace(/#.*/, '').trim().split(/\s+/);
  if (f.length < 2 || !/^[0-9A-Fa-f]{1,4}$/.test(f[1])) return null;
  return { key: f[0].toLowerCase(), addr: parseInt(f[1], 16), text: line.replace(/#.*/, '').trim().split(/\s+/).slice(2).join(' ') };
}

const KEYWORD = { name: 'name    ', comment: 'comment ', note: 'note    ' };

// The page's control file with one change: the name of the label at `addr`
// (its name line replaced), a comment line above it (after the ones it has),
// or its note (replaced; an empty note removes it). A # comment behind a
// replaced line stays behind it.
function editedControl(kind, addr, text) {
  const old = state.ctl;
  const lines = old ? ctlLines(old)
    : ['# tolvane control file of ' + plainName(state.image.name, 'program.85s') + ', edited on the page'];
  const line = KEYWORD[kind] + hex4(addr) + (text === '' ? '' : ' ' + text);
  let at = -1;
  lines.forEach((l, i) => {
    const d = directiveAt(l);
    if (d && d.key === kind && d.addr === addr) at = i;
  });
  if (kind === 'comment') lines.splice(at < 0 ? lines.length : at + 1, 0, line);
  else if (at < 0) {
    if (!(kind === 'note' && text === '')) lines.push(line);
  } else if (kind === 'note' && text === '') lines.splice(at, 1);
  else {
    // A comment behind the replaced line stays behind the new one.
    const hash = lines[at].indexOf('#');
    lines[at] = hash < 0 ? line : line + '  ' + lines[at].slice(hash);
  }
  const bytewise = old ? old.bytewise : false;
  const name = old ? old.name : asmName(plainName(state.image.name, 'program.85s'), '.ctl');
  // A control file the page made itself is the page's until it is saved.
  const made = old ? !!old.made : true;
  return { name, bytes: textToBytes(lines.join('\n') + '\n', bytewise), bytewise, edited: true, made };
}

function noteOf(addr) {
  if (!state.ctl) return '';
  for (const l of ctlLines(state.ctl)) {
    const d = directiveAt(l);
    if (d && d.key === 'note' && d.addr === addr) return d.text;
  }
  return '';
}

// How a run that an edit made is shown: set by the page's start.
export const edits = { show: () => {} };

const editor = { kind: null, name: null, addr: 0, opener: null };
let toolsFor = null;

// The rename, comment and note buttons beside a label line.
export function showTools(def) {
  const name = def.id.slice(2);
  if (!listing.labels.has(name) || !state.result || state.result.status !== 0) return hideTools();
  toolsFor = name;
  placeTools();
}

function placeTools() {
  const tools = $('labeltools');
  const def = toolsFor && document.getElementById('L-' + toolsFor);
  if (!def) return hideTools();
  const wrap = $('listing-wrap').getBoundingClientRect();
  const view = $('listing').getBoundingClientRect();
  const r = def.getBoundingClientRect();
  if (r.bottom < view.top || r.top > view.bottom - 4) {
    tools.hidden = true;
    return;
  }
  tools.hidden = false;
  const left = Math.max(8, Math.min(r.right - wrap.left + 16, wrap.width - tools.offsetWidth - 24));
  tools.style.left = left + 'px';
  tools.style.top = (r.top - wrap.top + (r.height - tools.offsetHeight) / 2) + 'px';
}

export function hideTools() {
  toolsFor = null;
  $('labeltools').hidden = true;
}

$('listing').addEventListener('mouseover', (e) => {
  const def = e.target.closest && e.target.closest('.def');
  if (def && def.id.slice(2) !== toolsFor) showTools(def);
});
let toolsPaint = 0;
$('listing').addEventListener('scroll', () => {
  if (!toolsPaint) {
    toolsPaint = requestAnimationFrame(() => {
      toolsPaint = 0;
      if (toolsFor) placeTools();
      if (!$('editor').hidden) placeEditor();
    });
  }
});
// A double click on a definition or a use opens the editor on the label; a
// use's first click has gone to the definition already, and the second
// lands wherever that left the view, so the label the link named counts.
// A context menu (a long press on a touch screen) does the same.
function openFromGesture(e) {
  const followed = justFollowed();
  const el = e.target.closest && e.target.closest('.def, a.ref:not(.place)');
  if (!el && !(followed && e.type === 'dblclick')) return;
  const name = followed && e.type === 'dblclick' ? followed
    : el.classList.contains('def') ? el.id.slice(2) : el.getAttribute('href').slice(3);
  e.preventDefault();
  window.getSelection().removeAllRanges();
  if (!el || !el.classList.contains('def')) scrollToDefinition(name, false, false);
  openEditor('name', name, document.getElementById('L-' + name));
}
$('listing').addEventListener('dblclick', openFromGesture);
$('listing').addEventListener('contextmenu', openFromGesture);

// The label tools are the next stops after their label: Tab from a label
// goes to Rename, and Tab from the last tool goes on in the listing.
$('listing').addEventListener('focusin', (e) => {
  if (e.target.classList && e.target.classList.contains('def')) showTools(e.target);
});
$('listing').addEventListener('keydown', (e) => {
  if (e.key !== 'Tab' || e.shiftKey || !e.target.classList || !e.target.classList.contains('def')) return;
  if (e.target.id.slice(2) !== toolsFor || $('labeltools').hidden) return;
  e.preventDefault();
  $('rename').focus();
});
$('rename').addEventListener('keydown', (e) => {
  if (e.key !== 'Tab' || !e.shiftKey || !toolsFor) return;
  const def = document.getElementById('L-' + toolsFor);
  if (!def) return;
  e.preventDefault();
  def.focus({ preventScroll: true });
});
$('note').addEventListener('keydown', (e) => {
  if (e.key !== 'Tab' || e.shiftKey || !toolsFor) return;
  const def = document.getElementById('L-' + toolsFor);
  if (!def) return;
  // The first link behind the label in its block, if there is one.
  for (const a of def.parentElement.querySelectorAll('a.ref')) {
    if (def.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING) {
      e.preventDefault();
      a.focus();
      return;
    }
  }
});
for (const kind of ['rename', 'comment', 'note']) {
  $(kind).addEventListener('click', () => {
    if (toolsFor) openEditor(kind === 'rename' ? 'name' : kind, toolsFor, $(kind));
  });
}

// Opens the editor on label `name`; Escape or Cancel gives the focus back
// to `opener` (the tool or the label it was opened from).
export function openEditor(kind, name, opener = document.activeElement) {
  const addr = listing.labels.get(name);
  if (addr === undefined || !state.result || state.result.status !== 0) return;
  Object.assign(editor, { kind, name, addr, opener });
  const at = ' <b>' + escapeHtml(name) + '</b> ($' + hex4(addr) + ')';
  $('editor-title').innerHTML = kind === 'name' ? 'New name for' + at
    : kind === 'comment' ? 'A comment line above' + at : 'The note at the end of the line of' + at + '; empty removes it';
  const input = $('editor-text');
  input.value = kind === 'name' ? name : kind === 'note' ? noteOf(addr) : '';
  $('editor-error').textContent = '';
  $('editor').hidden = false;
  placeEditor();
  input.focus();
  input.select();
}

function placeEditor() {
  const ed = $('editor');
  const def = document.getElementById('L-' + editor.name);
  const wrap = $('listing-wrap').getBoundingClientRect();
  let top = 8;
  if (def) {
    const r = def.getBoundingClientRect();
    top = r.bottom - wrap.top + 6;
    if (top + ed.offsetHeight > wrap.height - 8) top = r.top - wrap.top - ed.offsetHeight - 6;
  }
  ed.style.top = Math.max(8, top) + 'px';
}

export function closeEditor() {
  $('editor').hidden = true;
  editor.kind = null;
}

// Closes the editor and gives the focus back to where it was opened from.
function cancelEditor() {
  const { opener, name } = editor;
  closeEditor();
  const back = opener && opener.isConnected && !opener.closest('[hidden]') ? opener : document.getElementById('L-' + name);
  if (back) back.focus({ preventScroll: true });
}

// Tries the edit on a copy of the page's control file: the tool judges it
// by the control file's rules and says what is wrong; only a run that
// succeeds makes it the page's control file, and its listing is shown.
function applyEdit() {
  const { kind, name, addr } = editor;
  if (!kind || !state.module || !state.image) return;
  const text = $('editor-text').value.trim();
  const error = $('editor-error');
  if (kind === 'name' && text === name) return cancelEditor();
  if (kind === 'note' && text === '' && noteOf(addr) === '') return cancelEditor();
  if (text.includes('#')) {
    error.textContent = 'A control file line ends at "#" (the rest is a comment), so this text cannot go into it.';
    return;
  }
  const candidate = editedControl(kind, addr, text);
  const p = plan(candidate);
  const run = execute(p);
  if (run.result.status !== 0) {
    error.textContent = run.result.crash ? 'The disassembler stopped: ' + run.result.crash
      : named(ordered(bytesToText(run.result.err), true), p).trim() || STATUS_TEXT[run.result.status] || 'the run failed';
    if (run.result.crash) closeEditor();
    return;
  }
  state.undo.push(state.ctl);
  state.ctl = candidate;
  updateControlFile();
  $('command').textContent = commandLine(p.args);
  edits.show(run, p);
  scrollToDefinition(kind === 'name' ? text : name, false);
}

$('editor').addEventListener('submit', (e) => {
  e.preventDefault();
  applyEdit();
});
$('editor-cancel').addEventListener('click', cancelEditor);
$('editor').addEventListener('keydown', (e) => {
  if (e.key === 'Escape') cancelEditor();
});

// The control file's controls after a change of the page's control file.
export function updateControlFile() {
  const ctl = state.ctl;
  $('ctl-name').textContent = ctl ? plainName(ctl.name, 'program.ctl') : 'none';
  $('ctl-kind').textContent = !ctl ? '' : ctl.edited ? 'edited' : 'loaded';
  $('ctl-reset').hidden = !ctl;
  $('ctl-undo').hidden = state.undo.length === 0;
  $('ctl-view').hidden = !ctl;
  $('ctl-text').textContent = ctl ? ctlLines(ctl).join('\n') : '';
}

$('ctl-undo').addEventListener('click', () => {
  if (!state.undo.length) return;
  state.ctl = state.undo.pop();
  updateControlFile();
  schedule(0);
});

export function showDetached() {
  const d = state.detached;
  $('ctl-notice').hidden = !d;
  if (d) {
    $('ctl-notice-text').textContent = plainName(d.ctl.name, 'program.ctl') + ' was for ' + d.from
      + ', so it is detached from this program.';
  }
}

$('ctl-keep').addEventListener('click', () => {
  const d = state.detached;
  if (!d) return;
  state.ctl = d.ctl;
  state.undo = d.undo;
  state.detached = null;
  showDetached();
  updateControlFile();
  schedule(0);
});
