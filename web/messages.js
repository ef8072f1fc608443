// The run's messages as the page shows them: a failed run's fatal lines come
// first and the box grows to show them whole, its warnings follow; an option
// that a message names stays whole on its line; and a control file that the
// page made itself is named as such, not by a file name the user never saw.
import { escapeHtml } from './text.js';

export const PAGE_CONTROL_FILE = "(page's control file)";
const WARNING = 'tolvane: warning:';

// The lines of `text` in the order shown: with `failed`, the lines that are
// no warning first, each group in the order written.
export function ordered(text, failed) {
  if (!failed) return text;
  const lines = text.split('\n');
  const end = lines[lines.length - 1] === '' ? lines.pop() : null;
  const fatal = lines.filter((l) => !l.startsWith(WARNING));
  const warnings = lines.filter((l) => l.startsWith(WARNING));
  return fatal.concat(warnings).join('\n') + (end === null ? '' : '\n');
}

// `text` with the name under which run plan `p` gave the page's own control
// file replaced by what the user knows it as.
export function named(text, p) {
  if (!p || !p.ctlName || !p.ctlMade) return text;
  return text.split(p.ctlName).join(PAGE_CONTROL_FILE);
}

const OPTION = /(^|[\s(;'`])(--?[A-Za-z][A-Za-z0-9_.=-]*)/g;

// Shows `text` in `el`, the options it names unbroken.
export function showMessages(el, text, failed) {
  el.innerHTML = escapeHtml(text).replace(OPTION, '$1<span class="opt">$2</span>');
  el.closest('.messagebar').dataset.failed = failed ? '1' : '';
}
