// The outline: the listing's routines, code and data blocks and tables in
// address order, filtered by name, drawn only near the view.
import { $ } from './dom.js';
import { hex4 } from './text.js';
import { KIND, listing, scrollToDefinition } from './view.js';

// ------------------------------------------------------------- outline

// The routines, code blocks, data blocks and tables of the listing, in
// listing (address) order, from the model of its lines: a ";******" line stands
// above a routine, the first code label is the entry, a label after a blank
// line starts a block of code or data, a .DW line makes a table; labels
// inside code are jump and loop targets.
const ROW = 24;
// `active`: the row that the arrow keys move, in `shown`.
export const outline = { items: [], shown: [], builtIn: 0, scrolled: 0, height: 800, active: 0 };

export function buildOutline() {
  const t0 = performance.now();
  const lines = listing.lines;
  const items = [];
  // The kind of each line from the run's model of the listing, or from its
  // text where a run handed back none.
  const model = listing.model;
  const kindOf = model
    ? (i) => (i < model.kinds.length ? model.kinds[i] : KIND.blank)
    : (i) => (lines[i] === '' ? KIND.blank : lines[i].charCodeAt(0) === 59 ? KIND.comment
      : lines[i].charCodeAt(0) === 9 ? KIND.instruction : KIND.data);
  const isComment = (i) => kindOf(i) === KIND.comment;
  const isOrg = (i) => (model ? model.kinds[i] === KIND.directive && model.addresses[i] >= 0
    : lines[i].charCodeAt(0) === 46 && /^\.org\b/i.test(lines[i]));
  let seenCode = false;
  for (const [name, line] of listing.defs) {
    let j = line - 1;
    let banner = false;
    while (j >= 0 && isComment(j)) {
      if (lines[j] === ';******') banner = true;
      j--;
    }
    while (j >= 0 && isOrg(j)) j--;
    const blockStart = j < 0 || lines[j] === '';
    let k = line + 1;
    while (k < lines.length && (lines[k] === '' || isComment(k) || isOrg(k))) k++;
    const next = k < lines.length ? lines[k] : '';
    let kind;
    if (k < lines.length && kindOf(k) === KIND.instruction) {
      kind = banner ? 'routine' : !seenCode ? 'entry' : blockStart ? 'code' : 'label';
      seenCode = true;
    } else {
      kind = next.charCodeAt(0) === 46 && (next.charCodeAt(2) | 32) === 119 ? 'table' : 'data';
    }
    items.push({ name, line, kind, lower: null });
  }
  outline.items = items;
  filterOutline();
  outline.builtIn = performance.now() - t0;
}

function filterOutline() {
  const q = $('outline-filter').value.trim().toLowerCase();
  const all = $('outline-labels').checked;
  outline.shown = outline.items.filter((it) => (all || it.kind !== 'label')
    && (q === '' || (it.lower || (it.lower = it.name.toLowerCase())).includes(q)));
  $('outline-rows').style.height = outline.shown.length * ROW + 'px';
  const n = outline.shown.length;
  $('outline-count').textContent = outline.items.length === 0 ? '' : n === outline.items.length
    ? n.toLocaleString('en') : n.toLocaleString('en') + ' of ' + outline.items.length.toLocaleString('en');
  if (outline.scrolled) $('outline-list').scrollTop = 0;
  outline.scrolled = 0;
  outline.active = 0;
  paintOutline();
}

// Only the rows near the view are made, so a long outline costs no more.
function paintOutline() {
  const list = $('outline-list');
  const rows = $('outline-rows');
  if (!outline.shown.length) {
    rows.innerHTML = '<div class="outline-empty" role="option" aria-disabled="true" aria-selected="false" id="outline-none">'
      + (outline.items.length ? 'No label matches.' : 'No labels yet.') + '</div>';
    list.setAttribute('aria-activedescendant', 'outline-none');
    return;
  }
  // The list's scroll position and height as last seen: reading them
  // would lay the page out before it is painted.
  const first = Math.max(0, Math.floor(outline.scrolled / ROW) - 10);
  const last = Math.min(outline.shown.length, Math.ceil((outline.scrolled + outline.height) / ROW) + 10);
  // Made as elements: the page's content security policy allows no style attributes in markup.
  const frag = document.createDocumentFragment();
  for (let i = first; i < last; i++) {
    const it = outline.shown[i];
    const row = document.createElement('div');
    row.className = 'outline-row' + (i === outline.active ? ' active' : '');
    row.id = 'outline-row-' + i;
    row.setAttribute('role', 'option');
    row.setAttribute('aria-selected', i === outline.active ? 'true' : 'false');
    row.style.top = i * ROW + 'px';
    row.dataset.kind = it.kind;
    row.dataset.name = it.name;
    row.innerHTML = '<span class="kind">' + it.kind + '</span><span class="name">' + it.name
      + '</span><span class="addr">' + addressText(it.name) + '</span>';
    frag.appendChild(row);
  }
  rows.textContent = '';
  rows.appendChild(frag);
  list.setAttribute('aria-activedescendant', 'outline-row-' + outline.active);
}

// The outline is one stop of the Tab order: the arrow keys, Home, End and
// the page keys move its active row, Enter or Space goes to that label.
function moveActive(to) {
  const n = outline.shown.length;
  if (!n) return;
  outline.active = Math.max(0, Math.min(n - 1, to));
  const list = $('outline-list');
  const top = outline.active * ROW;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (top + ROW > list.scrollTop + list.clientHeight) list.scrollTop = top + ROW - list.clientHeight;
  outline.scrolled = list.scrollTop;
  paintOutline();
}

function goToRow(i) {
  const it = outline.shown[i];
  if (!it) return;
  outline.active = i;
  paintOutline();
  for (const old of $('outline-rows').querySelectorAll('.on')) old.classList.remove('on');
  const row = document.getElementById('outline-row-' + i);
  if (row) row.classList.add('on');
  scrollToDefinition(it.name, true);
  went.row(it.name);
}

// What else follows a row gone to (a narrow screen closes the outline): set
// by the page's start.
export const went = { row: () => {} };

$('outline-list').addEventListener('keydown', (e) => {
  const page = Math.max(1, Math.floor($('outline-list').clientHeight / ROW) - 1);
  const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
  if (e.key in moves) moveActive(outline.active + moves[e.key]);
  else if (e.key === 'Home') moveActive(0);
  else if (e.key === 'End') moveActive(outline.shown.length - 1);
  else if (e.key === 'Enter' || e.key === ' ') goToRow(outline.active);
  else return;
  e.preventDefault();
});

function addressText(name) {
  const a = listing.labels.get(name);
  return a === undefined ? '' : '$' + hex4(a);
}

let outlinePaint = 0;
$('outline-list').addEventListener('scroll', () => {
  outline.scrolled = $('outline-list').scrollTop;
  if (!outlinePaint) outlinePaint = requestAnimationFrame(() => { outlinePaint = 0; paintOutline(); });
});
new ResizeObserver((entries) => {
  const h = entries[entries.length - 1].contentRect.height;
  if (h > outline.height) {
    outline.height = h;
    paintOutline();
  } else {
    outline.height = h;
  }
}).observe($('outline-list'));
$('outline-filter').addEventListener('input', filterOutline);
$('outline-labels').addEventListener('change', filterOutline);
$('outline-rows').addEventListener('click', (e) => {
  const row = e.target.closest('.outline-row');
  if (row) goToRow(Number(row.id.slice('outline-row-'.length)));
});
