// Moving through the listing: cross-reference places, Back, go to an address
// or a label, and search with its count and highlighted matches.
import { CHUNK, PLACE, decorate, lineOfOffset, lineStarts, lineTop, listing, scrollToDefinition, showLine, thirdAbove } from './view.js';
import { hex4 } from './text.js';
import { lineAddresses, lineOfAddress } from './addresses.js';
import { $, state } from './dom.js';

// Goes to the line a cross-reference place names.
function followPlace(place) {
  const m = PLACE.exec(place);
  if (!m) return false;
  if (m[1] && !m[2]) return scrollToDefinition(m[1], true);
  let a;
  let from = 0;
  if (m[1]) {
    const base = listing.labels.get(m[1]);
    from = listing.defs.get(m[1]) || 0;
    if (base === undefined) return scrollToDefinition(m[1], true);
    a = (base + Number(m[2])) & 0xffff;
  } else {
    a = parseInt(m[3], 16);
  }
  const at = lineOfAddress(a, from);
  if (!at) return false;
  showLine(at.line, { push: true, above: thirdAbove(at.line), focus: true });
  return true;
}

// A label link followed: its name and when, so that the second click of a
// double click, which lands wherever the view has moved to, still means the
// label the first click followed.
const followed = { name: null, at: 0 };
const DOUBLE_CLICK_MS = 600;

export function justFollowed() {
  return followed.name !== null && performance.now() - followed.at < DOUBLE_CLICK_MS ? followed.name : null;
}

$('listing').addEventListener('click', (e) => {
  // The second click of a double click follows nothing: the editor opens
  // on the label the first one followed.
  if (e.detail >= 2 && justFollowed()) {
    e.preventDefault();
    return;
  }
  const a = e.target.closest('a.ref');
  if (!a) return;
  e.preventDefault();
  if (a.dataset.place) {
    followed.name = null;
    followPlace(a.dataset.place);
  } else {
    followed.name = a.getAttribute('href').slice(3);
    followed.at = performance.now();
    scrollToDefinition(followed.name, true);
  }
});

export function goBack() {
  if (!state.history.length) return;
  $('listing').scrollTop = state.history.pop();
  $('back').hidden = state.history.length === 0;
  // The focus stays in the listing, on the line marked last.
  if (listing.cursor && !listing.cursor.hidden) listing.cursor.focus({ preventScroll: true });
  else $('listing').focus({ preventScroll: true });
}

$('back').addEventListener('click', goBack);


// --------------------------------------------------------------- go to

function labelNamed(text) {
  if (listing.defs.has(text)) return text;
  if (!listing.folded) {
    listing.folded = new Map();
    for (const name of listing.defs.keys()) {
      const k = name.toLowerCase();
      if (!listing.folded.has(k)) listing.folded.set(k, name);
    }
  }
  return listing.folded.get(text.toLowerCase());
}

// An address ($1234 or 1234, hexadecimal) or a label name.
function goTo(text) {
  const out = $('goto-result');
  const v = text.trim();
  out.classList.remove('miss');
  if (v === '' || !listing.count) {
    out.textContent = '';
    return;
  }
  const name = v[0] === '$' ? undefined : labelNamed(v);
  if (name !== undefined) {
    scrollToDefinition(name, true);
    out.textContent = name + ' · line ' + (listing.defs.get(name) + 1).toLocaleString('en');
    return;
  }
  const m = /^\$?([0-9A-Fa-f]{1,4})$/.exec(v);
  if (!m) {
    out.textContent = 'no label ' + v;
    out.classList.add('miss');
    return;
  }
  const a = parseInt(m[1], 16);
  const at = lineOfAddress(a);
  if (!at) {
    out.textContent = 'no line at $' + hex4(a);
    out.classList.add('miss');
    return;
  }
  showLine(at.line, { push: true, above: thirdAbove(at.line), focus: true });
  const lineText = ' · line ' + (at.line + 1).toLocaleString('en');
  out.textContent = (at.exact ? '$' + hex4(a) : 'nearest $' + hex4(lineAddresses()[at.line])) + lineText;
}

$('goto-form').addEventListener('submit', (e) => {
  e.preventDefault();
  goTo($('goto').value);
});


// -------------------------------------------------------------- search

const search = { query: '', hits: [], current: -1, needle: 0 };
const highlights = typeof CSS !== 'undefined' && CSS.highlights && typeof Highlight === 'function';

function haystack(query) {
  if (listing.lower === null) {
    const lower = listing.shownText.toLowerCase();
    // Case folding that changes lengths would move the offsets: then the
    // search minds case.
    listing.lower = lower.length === listing.shownText.length ? lower : false;
  }
  return listing.lower === false ? [listing.shownText, query] : [listing.lower, query.toLowerCase()];
}

// Finds every place of the query in the listing (without case), and with
// `jump` goes to the first one from the top of the view on.
function find(jump) {
  const q = $('find').value;
  search.query = q;
  search.hits = [];
  search.current = -1;
  search.needle = q.length;
  if (q !== '' && listing.count) {
    const [hay, needle] = haystack(q);
    for (let p = hay.indexOf(needle); p >= 0; p = hay.indexOf(needle, p + needle.length)) search.hits.push(p);
  }
  if (jump && search.hits.length) {
    const view = $('listing');
    const top = Math.max(0, Math.floor((view.scrollTop - 10) / listing.lineHeight) + 1);
    const from = lineStarts()[Math.min(top, listing.lines.length - 1)];
    let i = search.hits.findIndex((p) => p >= from);
    stepTo(i < 0 ? 0 : i);
  } else {
    paintHits();
  }
}

// After a new run: the same query on the new listing, without moving.
export function refreshSearch() {
  if ($('find').value !== '') find(false);
  else {
    search.hits = [];
    search.current = -1;
    paintHits();
  }
}

// The next (`by` 1) or previous (-1) match; with `focus` its line takes the focus.
export function step(by, focus = false) {
  if (search.query !== $('find').value) return find(true);
  const n = search.hits.length;
  if (!n) return paintHits();
  stepTo(((search.current < 0 ? (by > 0 ? -1 : 0) : search.current) + by + n) % n, focus);
}



function stepTo(i, focus = false) {
  search.current = i;
  const line = lineOfOffset(search.hits[i]);
  showLine(line, { above: thirdAbove(line), focus });
  listing.cursor.style.top = lineTop(line) + 'px';
  paintHits();
}

// Ranges over `length` characters of the listing from each of the offsets
// `from` (ascending, all in one block), in one walk over the block's text.
function rangesAt(from, length) {
  const out = [];
  if (!from.length) return out;
  const line = lineOfOffset(from[0]);
  const blockLine = Math.floor(line / CHUNK) * CHUNK;
  const block = listing.blocks[blockLine / CHUNK];
  decorate(block);
  const base = lineStarts()[blockLine];
  const walk = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
  let node = walk.nextNode();
  let nodeStart = 0;  // offset in the block of the node's first character
  const seek = (at) => {
    while (node && at > nodeStart + node.data.length) {
      nodeStart += node.data.length;
      node = walk.nextNode();
    }
    return node;
  };
  for (const pos of from) {
    const at = pos - base;
    const range = document.createRange();
    if (!seek(at)) break;
    range.setStart(node, at - nodeStart);
    // The end may lie in a later node; the next match starts behind it.
    if (!seek(at + length)) break;
    range.setEnd(node, at + length - nodeStart);
    out.push(range);
  }
  return out;
}

function paintHits() {
  const count = $('find-count');
  const n = search.hits.length;
  count.classList.toggle('miss', search.query !== '' && n === 0);
  count.textContent = search.query === '' ? '' : n === 0 ? 'no match'
    : (search.current >= 0 ? (search.current + 1).toLocaleString('en') + ' of ' : '') + n.toLocaleString('en')
      + (search.current < 0 ? (n === 1 ? ' match' : ' matches') : '');
  if (!highlights) return;
  CSS.highlights.delete('tolvane-current');
  CSS.highlights.delete('tolvane-match');
  if (search.current < 0 || !listing.count) return;
  // The current match, and the other matches of its block.
  const pos = search.hits[search.current];
  const line = lineOfOffset(pos);
  const first = lineStarts()[Math.floor(line / CHUNK) * CHUNK];
  const lastLine = Math.min(listing.lines.length - 1, (Math.floor(line / CHUNK) + 1) * CHUNK - 1);
  const last = lineStarts()[lastLine] + listing.shownLines[lastLine].length;
  let k = search.current;
  while (k > 0 && search.hits[k - 1] >= first) k--;
  const inBlock = [];
  for (; k < search.hits.length && search.hits[k] + search.needle <= last; k++) inBlock.push(search.hits[k]);
  const ranges = rangesAt(inBlock, search.needle);
  const others = new Highlight();
  ranges.forEach((r, i) => {
    if (inBlock[i] === pos) CSS.highlights.set('tolvane-current', new Highlight(r));
    else others.add(r);
  });
  CSS.highlights.set('tolvane-match', others);
}

$('find').addEventListener('input', () => find(true));
$('find').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  step(e.shiftKey ? -1 : 1);
});
$('find-form').addEventListener('submit', (e) => e.preventDefault());
$('find-next').addEventListener('click', () => step(1));
$('find-prev').addEventListener('click', () => step(-1));
