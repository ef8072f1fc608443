// The address of every line of the listing, for go-to and the places of
// cross-references: label lines from the control file the run wrote,
// instruction lines from their position comments (in the final format from a
// second run without -f), data lines counted on from the line before.
import { DEF, listing } from './view.js';
import { restart, writeFiles } from './engine.js';
import { state } from './dom.js';

// Bytes of a data line: one a number or expression, two a .DW item, one a
// character of a string.
function dataBytes(line) {
  const words = /^\.dw\b/i.test(line);
  let body = line.replace(/^\.d[bw]\s*/i, '');
  let count = 0;
  let item = false;
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c === '"') {
      for (i++; i < body.length && body[i] !== '"'; i++) {
        if (body[i] === '\\') i++;
        count++;
      }
      item = false;
      continue;
    }
    if (c === ';') break;
    if (c === ',') {
      if (item) count += words ? 2 : 1;
      item = false;
    } else if (c !== ' ' && c !== '\t') {
      item = true;
    }
  }
  if (item) count += words ? 2 : 1;
  return count;
}

const AT = /; @ \$([0-9A-F]{4}) \/ \$[0-9A-F]{4}$/;

// Four hexadecimal digits from byte `at` of `bytes`, or -1.
function hexBytes(bytes, at) {
  let v = 0;
  for (let k = at; k < at + 4; k++) {
    const c = bytes[k];
    const d = c >= 48 && c <= 57 ? c - 48 : c >= 65 && c <= 70 ? c - 55 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The address of a line that ends in "; @ $XXXX / $YYYY" (the listing
// without -f writes it behind every instruction), or -1.
function atAddress(line) {
  const n = line.length;
  if (n < 17 || line.charCodeAt(n - 17) !== 59 || line.charCodeAt(n - 15) !== 64 || line.charCodeAt(n - 13) !== 36) return -1;
  const m = AT.exec(line.slice(n - 17));
  return m ? parseInt(m[1], 16) : -1;
}

// The addresses of the instruction lines of the listing the run would
// write without -f, which gives every instruction its address, part by
// part: part 0 is in front of the first label, part n follows the n-th
// label line. The lines are read as bytes: a long listing is never made
// into text, and a label's name only when it is asked for.
function codeAddressesWithoutFinal() {
  const p = listing.plan;
  const args = p.args.filter((a) => a !== '-f');
  let out = new Uint8Array(0);
  if (state.module) {
    try {
      writeFiles(state.module.FS, p.files);
      const r = state.module.run(args);
      if (r.status === 0) out = r.out;
    } catch (e) {
      restart();
    }
  }
  const n = out.length;
  const codes = new Int32Array((n >> 1) + 1);  // a line is two bytes at least
  const starts = [0];    // first entry of each part in `codes`
  const names = [0, 0];  // byte range of each label's name, two entries a label
  let count = 0;
  const nameByte = (c) => c === 95 || (c >= 48 && c <= 57) || ((c | 32) >= 97 && (c | 32) <= 122);
  for (let i = 0; i < n;) {
    let e = i;
    while (e < n && out[e] !== 10) e++;
    const c = out[i];
    if (c === 9) {
      codes[count++] = e - i >= 17 && out[e - 17] === 59 && out[e - 15] === 64 && out[e - 13] === 36 ? hexBytes(out, e - 12) : -1;
    } else if (c === 95 || ((c | 32) >= 97 && (c | 32) <= 122)) {
      let j = i;
      while (j < e && nameByte(out[j])) j++;
      if (j < e && out[j] === 58) {
        starts.push(count);
        names.push(i, j);
      }
    }
    i = e + 1;
  }
  starts.push(count);
  const nameOf = (label) => String.fromCharCode.apply(null, out.subarray(names[2 * label], names[2 * label + 1]));
  let byName = null;
  return {
    codes, starts, labels: starts.length - 2, nameOf,
    // The part of a label found by its name, for listings whose labels do not pair up.
    partOf: (name) => {
      if (!byName) {
        byName = new Map();
        for (let l = 1; l < starts.length - 1; l++) if (!byName.has(nameOf(l))) byName.set(nameOf(l), l);
      }
      return byName.get(name);
    },
  };
}

// The address of every line of the listing, or -1: label lines from the
// run's control file, instruction lines from their "@ $XXXX" (in the final
// format from the same run without -f, instruction by instruction under
// each label), data lines counted on from the label or origin in front.
export function lineAddresses() {
  if (listing.addresses) return listing.addresses;
  const lines = listing.lines;
  const addr = new Int32Array(lines.length).fill(-1);
  const code = listing.final ? codeAddressesWithoutFinal() : null;
  // Both listings have the same labels in the same order; a few names
  // are compared to be sure, else each label's part is found by name.
  let paired = true;
  let label = 0;
  let k = 0;          // the next entry of `code` for this part
  let end = code ? code.starts[1] : 0;
  let cur = -1;       // the address of the next data byte, when known
  let group = -1;     // without -f: first data line of the bytes that the next "@" names
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const c = line[0];
    if (c === '\t') {
      let a = -1;
      if (code) a = k < end ? code.codes[k++] : -1;
      else a = atAddress(line);
      addr[i] = a;
      cur = -1;
      group = -1;
    } else if (c === '.') {
      if (/^\.org\b/i.test(line)) {
        const m = /\$([0-9A-Fa-f]+)/.exec(line);
        cur = m ? parseInt(m[1], 16) & 0xffff : -1;
        group = -1;
      } else if (/^\.d[bw]\b/i.test(line)) {
        const a = code ? -1 : atAddress(line);
        if (a >= 0) {
          // The bytes of one decoded instruction end here, from its address on.
          const from = group >= 0 ? group : i;
          for (let j = from; j <= i; j++) addr[j] = (a + j - from) & 0xffff;
          cur = (a + i - from + (/^\.dw\b/i.test(line) ? 2 : 1)) & 0xffff;
          group = -1;
        } else {
          if (group < 0 && !code) group = i;
          addr[i] = cur;
          if (cur >= 0) cur = (cur + dataBytes(line)) & 0xffff;
        }
      }
    } else if (c !== ';' && c !== undefined) {
      const m = DEF.exec(line);
      if (m) {
        const a = listing.labels.get(m[1]);
        addr[i] = a === undefined ? -1 : a;
        cur = addr[i];
        group = -1;
        if (code) {
          label++;
          if (paired && (label > code.labels || (label % 64 === 1 && code.nameOf(label) !== m[1]))) paired = false;
          const part = paired ? label : code.partOf(m[1]);
          k = part === undefined ? 0 : code.starts[part];
          end = part === undefined ? 0 : code.starts[part + 1];
        }
      }
    }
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
