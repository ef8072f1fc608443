// The listing view: the listing's lines in blocks that get their links and
// colours when they come near the view, label definitions and uses, and going
// to a line or a label's definition.
import { bytesToText, escapeHtml } from './text.js';
import { $, state } from './dom.js';

// Label definitions start a line ("NAME:"); a use is any word of the
// listing that names a definition, outside quoted text.
export const DEF = /^([A-Za-z_][A-Za-z0-9_]*):/;
const TOKEN = /"(?:[^"\\]|\\.)*"?|;.*$|[A-Za-z_][A-Za-z0-9_]*/g;
const WORD = /[A-Za-z_][A-Za-z0-9_]*/g;
// The kinds of reference of a cross-reference line, as the tool writes them.
const XREF_KINDS = ['called by', 'jumped to by', 'read by', 'written by', 'loaded by', 'used by', 'table'];
export const PLACE = /^(?:([A-Za-z_][A-Za-z0-9_]*)(?:\+([0-9]+))?|\$([0-9A-F]{4}))( \(\+[0-9]+\))?$/;

// The listing view is a column of blocks of CHUNK lines. Every block holds
// its lines as plain text at once, so the whole listing can be selected,
// copied and searched; the browser lays out only the blocks near the view
// (content-visibility), and a block gets its links and colours when it
// comes near the view or when a link leads into it. A long listing so
// appears as fast as a short one.
export const CHUNK = 200;
// What else the view does when it is drawn anew (the label tools go) and when
// a definition is gone to (the label tools come beside it): set by the page's start.
export const shown = { cleared: () => {}, definition: () => {} };
export const listing = {
  text: '', lines: [], count: 0, defs: new Map(), blocks: [], lineHeight: 20,
  shownLines: [],     // the lines as shown: tabs expanded to the listing's columns
  shownText: '',      // the same lines as one text, which search looks through
  labels: new Map(),  // label name -> address, from the model of the lines
  model: null,        // the model of the lines the run handed back (tolvane_web.cpp)
  plan: null,         // the plan of the run shown
  final: false,
  starts: null,       // offset of each line in `shownText`, made when first needed
  lower: null,        // `shownText` in lower case for search, made when first needed
  addresses: null,    // the address of each line or -1, made when first needed
  folded: null,       // lower-case label name -> name, made when first needed
  cursor: null,       // the bar that marks the line gone to
  cursorLine: -1,     // the line it marks
};

// The listing's tab stops, every eight columns: the view shows a line's tabs
// as the spaces to the next stop, so that its columns line up in any font
// and zoom. Copying and the download keep the tabs.
const TAB = 8;

const PAD = Array.from({ length: TAB + 1 }, (_, n) => ' '.repeat(n));

export function expandTabs(line) {
  let t = line.indexOf('\t');
  if (t < 0) return line;
  let out = '';
  let from = 0;
  while (t >= 0) {
    out += line.slice(from, t);
    out += PAD[TAB - (out.length % TAB)];
    from = t + 1;
    t = line.indexOf('\t', from);
  }
  return out + line.slice(from);
}

// The index in `line` of the character shown at column `col`.
export function indexOfColumn(line, col) {
  let c = 0;
  for (let i = 0; i < line.length; i++) {
    if (c >= col) return i;
    c = line[i] === '\t' ? c + TAB - (c % TAB) : c + 1;
  }
  return line.length;
}
const nearView = new IntersectionObserver((entries) => {
  for (const e of entries) if (e.isIntersecting) decorate(e.target);
}, { root: $('listing'), rootMargin: '1500px 0px' });

// A place of a cross-reference ("MAIN+17", "PROC_2", "$0040") as a link to
// the referring line.
function placeHtml(text) {
  const m = PLACE.exec(text);
  if (!m) return escapeHtml(text);
  const inner = m[4] ? escapeHtml(m[4]) : '';
  const shown = m[3] ? '$' + m[3] : m[1] + (m[2] ? '+' + m[2] : '');
  if (m[1] && !listing.defs.has(m[1])) return escapeHtml(text);
  const href = m[1] ? '#L-' + m[1] : '#A-' + m[3];
  return '<a class="ref place" href="' + href + '" data-place="' + shown + '">' + shown + '</a>' + inner;
}

// A cross-reference line ("; called by MAIN+17, PROC_2; table DATA_0") with
// its places linked, or null for any other comment line.
function xrefHtml(line) {
  if (!line.startsWith('; ')) return null;
  const parts = [];
  for (const part of line.slice(2).split('; ')) {
    const kind = XREF_KINDS.find((k) => part.startsWith(k + ' '));
    if (!kind) return null;
    parts.push(kind + ' ' + part.slice(kind.length + 1).split(', ').map(placeHtml).join(', '));
  }
  return '<span class="cmt">; ' + parts.join('; ') + '</span>';
}

function lineHtml(line, defs) {
  if (line[0] === ';') {
    const x = xrefHtml(line);
    if (x !== null) return x;
  }
  const link = (w) => (defs.has(w) ? '<a class="ref" href="#L-' + w + '">' + w + '</a>' : w);
  let html = '';
  let from = 0;
  const m = DEF.exec(line);
  if (m) {
    html = '<span class="def" id="L-' + m[1] + '" tabindex="-1">' + m[1] + ':</span>';
    from = m[0].length;
  }
  const rest = line.slice(from);
  let last = 0;
  let t;
  TOKEN.lastIndex = 0;
  while ((t = TOKEN.exec(rest)) !== null) {
    html += escapeHtml(rest.slice(last, t.index));
    const tok = t[0];
    if (tok[0] === '"') html += '<span class="str">' + escapeHtml(tok) + '</span>';
    else if (tok[0] === ';') html += '<span class="cmt">' + escapeHtml(tok).replace(WORD, link) + '</span>';
    else html += link(tok);
    last = t.index + tok.length;
  }
  return html + escapeHtml(rest.slice(last));
}

// The lines of block `el` with their links; the text stays the same.
export function decorate(el) {
  if (el.dataset.linked) return;
  const start = Number(el.dataset.start);
  const end = Math.min(listing.lines.length, start + CHUNK);
  const out = [];
  for (let i = start; i < end; i++) out.push(lineHtml(listing.shownLines[i], listing.defs));
  el.innerHTML = out.join('\n') + (end < listing.lines.length ? '\n' : '');
  el.dataset.linked = '1';
  nearView.unobserve(el);
}

// The model's kinds of line (listing/linemap.h).
export const KIND = { blank: 0, comment: 1, directive: 2, label: 3, instruction: 4, data: 5 };

// The label lines of the run's model of the listing: name -> address and
// name -> line. Without a model (a failed run) the definitions are read
// from the text, and no label has an address.
function modelLabels(model, lines) {
  const labels = new Map();
  const defs = new Map();
  if (!model) {
    for (let i = 0; i < lines.length; i++) {
      const m = DEF.exec(lines[i]);
      if (m && !defs.has(m[1])) defs.set(m[1], i);
    }
    return { labels, defs };
  }
  const { names, nameLines, kinds, addresses } = model;
  for (let k = 0; k < names.length; k++) {
    const line = nameLines[k];
    if (kinds[line] !== KIND.label || labels.has(names[k])) continue;
    labels.set(names[k], addresses[line]);
    defs.set(names[k], line);
  }
  return { labels, defs };
}

// Shows the listing `text` of run plan `p`, with `model`, the model of its
// lines that the run handed back (null when it wrote no listing).
export function renderListing(text, p, model) {
  const view = $('listing');
  nearView.disconnect();
  view.textContent = '';
  view.scrollTop = 0;
  const lines = text.split('\n');
  const { labels, defs } = modelLabels(model, lines);
  const shownLines = text.indexOf('\t') < 0 ? lines : lines.map(expandTabs);
  Object.assign(listing, {
    text, lines, defs, blocks: [], plan: p, final: p.final, labels, model,
    shownLines, shownText: shownLines === lines ? text : shownLines.join('\n'),
    count: text === '' ? 0 : lines.length - 1, starts: null, lower: null, addresses: null, folded: null, cursor: null,
    cursorLine: -1,
  });
  listing.lineHeight = parseFloat(getComputedStyle(view).lineHeight) || 20;
  shown.cleared();
  if (text === '') return;
  const frag = document.createDocumentFragment();
  for (let start = 0; start < lines.length; start += CHUNK) {
    const end = Math.min(lines.length, start + CHUNK);
    const el = document.createElement('div');
    el.className = 'block';
    el.dataset.start = String(start);
    el.textContent = shownLines.slice(start, end).join('\n') + (end < lines.length ? '\n' : '');
    // A listing ends with a line end, which leaves an empty last piece: no line.
    const shown = end - start - (end === lines.length && lines[end - 1] === '' ? 1 : 0);
    el.style.height = shown * listing.lineHeight + 'px';
    frag.appendChild(el);
    listing.blocks.push(el);
  }
  // The bar that marks a line gone to; it holds no text.
  const cursor = document.createElement('div');
  cursor.className = 'cursor';
  cursor.hidden = true;
  // It takes the focus when a line that is no label's is gone to, and names
  // that line for a screen reader.
  cursor.tabIndex = -1;
  cursor.setAttribute('role', 'group');
  frag.appendChild(cursor);
  listing.cursor = cursor;
  view.appendChild(frag);
  // The first block fills the view: it is linked before the page paints.
  decorate(listing.blocks[0]);
  for (const el of listing.blocks) if (!el.dataset.linked) nearView.observe(el);
}

// ------------------------------------------------------- lines for search

export function lineStarts() {
  if (!listing.starts) {
    const lines = listing.shownLines;
    const starts = new Int32Array(lines.length);
    let at = 0;
    for (let i = 0; i < lines.length; i++) {
      starts[i] = at;
      at += lines[i].length + 1;
    }
    listing.starts = starts;
  }
  return listing.starts;
}

export function lineOfOffset(pos) {
  const starts = lineStarts();
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// ------------------------------------------------------- going to lines

export function lineTop(i) {
  const block = listing.blocks[Math.floor(i / CHUNK)];
  return block.offsetTop + (i % CHUNK) * listing.lineHeight;
}

// The comment lines right above line `i` (the ";******" line, comments,
// cross-references), as many as fit in half the view.
function commentLinesAbove(i) {
  const view = $('listing');
  const room = Math.max(0, Math.floor(view.clientHeight / listing.lineHeight / 2) - 1);
  let n = 0;
  while (n < room && i - n - 1 >= 0 && listing.lines[i - n - 1][0] === ';') n++;
  return n;
}

// Scrolls the listing so that line `i`, with `above` lines over it, stands
// one line below the top of the view, and marks it; with `focus` the line
// takes the focus, so that the keyboard goes on from where the eyes are.
export function showLine(i, { above = 0, push = false, mark = true, focus = false } = {}) {
  const view = $('listing');
  if (!listing.blocks.length) return;
  i = Math.max(0, Math.min(i, listing.count - 1));
  decorate(listing.blocks[Math.floor(i / CHUNK)]);
  if (push) {
    state.history.push(view.scrollTop);
    $('back').hidden = false;
  }
  view.scrollTop = lineTop(i - above) - listing.lineHeight;
  for (const old of view.querySelectorAll('.def.hit')) old.classList.remove('hit');
  const cursor = listing.cursor;
  if (mark && cursor) {
    cursor.style.top = lineTop(i) + 'px';
    cursor.style.height = listing.lineHeight + 'px';
    cursor.hidden = false;
    cursor.setAttribute('aria-label', 'line ' + (i + 1) + ': ' + listing.shownLines[i].trim());
    listing.cursorLine = i;
    if (focus) cursor.focus({ preventScroll: true });
  }
}

// The label defined on line `i`, or on the nearest label line above it.
export function labelAtOrAbove(i) {
  for (let k = Math.min(i, listing.lines.length - 1); k >= 0; k--) {
    const m = DEF.exec(listing.lines[k]);
    if (m) return m[1];
  }
  return null;
}

// Goes to the definition of `name` with its comment lines in view and marks
// it; the label takes the focus unless `focus` is false.
export function scrollToDefinition(name, push, focus = true) {
  const line = listing.defs.get(name);
  if (line === undefined) return false;
  showLine(line, { above: commentLinesAbove(line), push });
  const target = document.getElementById('L-' + name);
  if (target) {
    target.classList.add('hit');
    shown.definition(target);
    if (focus) target.focus({ preventScroll: true });
  }
  return true;
}


// Lines to keep above a line gone to, so that it stands a third down the
// view with the lines before it in sight.
export function thirdAbove(line) {
  return Math.min(line, Math.floor($('listing').clientHeight / listing.lineHeight / 3));
}
