// What a run on the calculator shows in the listing and beside it: the
// run's log, whose calls go to their listing lines, and the marks on the
// listing's lines that executed.
import { $ } from './dom.js';
import { lineAddresses, lineOfAddress } from './addresses.js';
import { CHUNK, listing, lineTop, showLine, thirdAbove } from './view.js';

// The log keeps this many lines on the page (tolvane-run logs at most 5000 calls).
const MAX_LINES = 6000;
const AT = /^\$([0-9A-F]{4}) /;
const B_EXEC = 1;

export const ranLog = { lines: 0, size: 0 };

export function clearLog(size) {
  $('run-log').textContent = '';
  ranLog.lines = 0;
  ranLog.size = size;
}

// Goes to the listing line of program offset `at`.
export function goToOffset(at) {
  if (!listing.count) return false;
  const hit = lineOfAddress(at);
  if (!hit) return false;
  // the instruction itself, not the label line of the same address above it
  const addr = lineAddresses();
  let line = hit.line;
  for (let i = line; hit.exact && i < listing.count && addr[i] === at; i++) {
    if (listing.lines[i][0] === '\t') {
      line = i;
      break;
    }
  }
  showLine(line, { above: thirdAbove(line), push: true, focus: true });
  return true;
}

// Adds the log's new lines: a line that begins with an offset in the
// program (a call, a read of a key, a write) is a button to its line.
export function appendLog(text) {
  if (!text) return;
  const box = $('run-log');
  const frag = document.createDocumentFragment();
  for (const line of text.split('\n')) {
    if (line === '' || ranLog.lines >= MAX_LINES) continue;
    ranLog.lines++;
    const li = document.createElement('li');
    const m = AT.exec(line);
    const at = m ? parseInt(m[1], 16) : -1;
    if (at >= 0 && at < ranLog.size) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'logcall';
      b.dataset.at = String(at);
      b.textContent = line;
      b.title = 'Go to its line in the listing';
      li.appendChild(b);
    } else {
      li.textContent = line;
      if (line.startsWith('end: ')) li.className = 'logend';
    }
    frag.appendChild(li);
  }
  const follow = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  box.appendChild(frag);
  if (follow) box.scrollTop = box.scrollHeight;
}

$('run-log').addEventListener('click', (e) => {
  const b = e.target.closest('.logcall');
  if (b) goToOffset(Number(b.dataset.at));
});

// ------------------------------------------------------- executed lines

let flags = null;

// Marks the listing lines whose address is of a byte that executed (as an
// instruction's first byte), from `f`, the run's flags per program byte;
// null takes the marks away. Kept when the listing is drawn anew.
export function markExecuted(f = flags) {
  flags = f;
  const view = $('listing');
  for (const old of view.querySelectorAll('.ran')) old.remove();
  $('listing').dataset.ran = '0';
  if (!flags || !listing.count) return 0;
  const addr = lineAddresses();
  const frag = document.createDocumentFragment();
  let marked = 0;
  const add = (from, to) => {
    // one mark a stretch of lines, cut at the blocks, whose tops move apart
    for (let s = from; s < to;) {
      const e = Math.min(to, (Math.floor(s / CHUNK) + 1) * CHUNK);
      const el = document.createElement('div');
      el.className = 'ran';
      el.setAttribute('aria-hidden', 'true');
      el.style.top = lineTop(s) + 'px';
      el.style.height = (e - s) * listing.lineHeight + 'px';
      frag.appendChild(el);
      s = e;
    }
  };
  let start = -1;
  for (let i = 0; i < listing.count; i++) {
    const a = addr[i];
    const ran = a >= 0 && a < flags.length && (flags[a] & B_EXEC) !== 0 && listing.lines[i][0] !== ';';
    if (ran) {
      marked++;
      if (start < 0) start = i;
    } else if (start >= 0) {
      add(start, i);
      start = -1;
    }
  }
  if (start >= 0) add(start, listing.count);
  view.appendChild(frag);
  view.dataset.ran = String(marked);
  return marked;
}
