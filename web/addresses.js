// The address of every line of the listing, for go-to, the run's log and the
// places of cross-references: from the model of the listing's lines that the
// run hands back with the listing (made by the walk that wrote it), so that
// no text is read for them.
import { KIND, listing } from './view.js';

// The address of every line, or -1: label, instruction and data lines have
// theirs; an origin's address is no line's place.
export function lineAddresses() {
  if (listing.addresses) return listing.addresses;
  const model = listing.model;
  const n = listing.lines.length;
  const addr = new Int32Array(n).fill(-1);
  if (model) {
    const kinds = model.kinds;
    const at = model.addresses;
    const m = Math.min(n, kinds.length);
    for (let i = 0; i < m; i++) if (kinds[i] >= KIND.label) addr[i] = at[i];
  }
  listing.addresses = addr;
  return addr;
}

// The line that holds address `a`: the first line at it from line `from`
// on, else from the top; else the line with the highest address below it.
export function lineOfAddress(a, from = 0) {
  const addr = lineAddresses();
  for (let i = from; i < addr.length; i++) if (addr[i] === a) return { line: i, exact: true };
  for (let i = 0; i < from; i++) if (addr[i] === a) return { line: i, exact: true };
  let best = -1;
  for (let i = 0; i < addr.length; i++) if (addr[i] >= 0 && addr[i] < a && (best < 0 || addr[i] >= addr[best])) best = i;
  return best < 0 ? null : { line: best, exact: false };
}
