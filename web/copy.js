// Copying from the listing: the view shows tabs as spaces, but what is
// copied is the listing's own text, its tabs included, from the first
// character selected to the last.
import { $ } from './dom.js';
import { indexOfColumn, lineOfOffset, lineStarts, listing } from './view.js';

// The line and column (in the shown text) of a point of the selection.
function pointAt(node, offset) {
  const block = node.nodeType === 1 && node.classList.contains('block') ? node
    : (node.nodeType === 1 ? node : node.parentElement).closest('.block');
  if (!block) return null;
  const before = document.createRange();
  before.setStart(block, 0);
  before.setEnd(node, offset);
  const start = Number(block.dataset.start);
  const pos = lineStarts()[start] + before.toString().length;
  const line = lineOfOffset(pos);
  return { line, col: pos - lineStarts()[line] };
}

$('listing').addEventListener('copy', (e) => {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed || !listing.count) return;
  const range = sel.getRangeAt(0);
  const view = $('listing');
  if (!view.contains(range.startContainer) || !view.contains(range.endContainer)) return;
  const from = pointAt(range.startContainer, range.startOffset);
  const to = pointAt(range.endContainer, range.endOffset);
  if (!from || !to) return;
  const lines = listing.lines;
  const a = indexOfColumn(lines[from.line], from.col);
  const b = indexOfColumn(lines[to.line], to.col);
  const text = from.line === to.line ? lines[from.line].slice(a, b)
    : [lines[from.line].slice(a), ...lines.slice(from.line + 1, to.line), lines[to.line].slice(0, b)].join('\n');
  e.clipboardData.setData('text/plain', text);
  e.preventDefault();
});
