// The page's keys: shortcuts for search, go-to, Back, the next and previous
// match and renaming, and the help that lists every key and gesture (`?`).
// A key that types into a field is left to the field.
import { $ } from './dom.js';
import { listing, labelAtOrAbove } from './view.js';
import { goBack, step } from './navigate.js';
import { openEditor } from './editing.js';

function typing(el) {
  return !!el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
}

function focusField(id) {
  const el = $(id);
  el.focus();
  el.select();
}

// The label the user is at: the one focused, else the one of the line gone
// to (or the nearest above it), else the first in view.
function labelHere() {
  const el = document.activeElement;
  if (el && el.classList && el.classList.contains('def')) return el.id.slice(2);
  let line = listing.cursorLine;
  if (line < 0) line = Math.floor($('listing').scrollTop / listing.lineHeight);
  return labelAtOrAbove(line);
}

// The help gives the focus back to where it was opened from.
let helpOpener = null;

export function openHelp() {
  const help = $('help');
  if (help.open) return;
  helpOpener = document.activeElement;
  help.showModal();
}

$('help-open').addEventListener('click', openHelp);
$('help').addEventListener('close', () => {
  if (helpOpener && helpOpener.isConnected) helpOpener.focus({ preventScroll: true });
  helpOpener = null;
});

document.addEventListener('keydown', (e) => {
  if ($('help').open) return;
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl && !e.altKey && (e.key === 'f' || e.key === 'F')) {
    e.preventDefault();
    focusField('find');
    return;
  }
  if (e.altKey && !ctrl && e.key === 'ArrowLeft') {
    e.preventDefault();
    goBack();
    return;
  }
  if (ctrl || e.altKey || typing(e.target)) return;
  switch (e.key) {
    case '/': focusField('find'); break;
    case 'g': focusField('goto'); break;
    case 'n':
    case 'N':
      if ($('find').value === '') focusField('find');
      else step(e.key === 'n' ? 1 : -1, true);
      break;
    case 'r': {
      const name = labelHere();
      if (!name) return;
      openEditor('name', name, document.getElementById('L-' + name) || document.activeElement);
      break;
    }
    case '?': openHelp(); break;
    default: return;
  }
  e.preventDefault();
});

