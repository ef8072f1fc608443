// The page: reads the chosen program file and the option controls, runs the
// disassembler (the command-line tool built to WebAssembly) on the same
// arguments that it shows as the command line, and shows the listing with
// every label use linked to its definition, an outline of its routines and
// data, search and go-to, and renaming and commenting in place through the
// page's own control file.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  const SHIPPED_TABLE = 'TASM80.TAB';
  const SHIPPED_HEADER = 'USGARD.H';   // the default header, as on the command line
  const ZSHELL_HEADER = 'ZSHELL.H';    // the shipped header of ZShell's ROM calls and RAM
  const WORK = '/run';  // working directory of every run in the in-memory file system
  const FLAGS = ['n', 'f', 'l', 'a', 'j'];
  const LISTS = ['o', 'c', 'd'];
  // The shells' marker bytes, the second byte of the program string.
  const MARKER_ZSHELL = 0xfd;
  const MARKER_USGARD = 0xf8;

  const state = {
    module: null,       // the WebAssembly instance
    image: null,        // {name, bytes} of the program file
    table: null,        // {name, bytes} of an uploaded table, or null for the shipped one
    header: null,       // the same for the header
    shippedHeader: SHIPPED_HEADER,  // the shipped header in use when none is uploaded
    zshell: false,      // the image's marker byte says ZShell
    ctl: null,          // the page's control file: {name, bytes, bytewise, edited}, loaded or made by edits, or null
    undo: [],           // the control files before each edit, for Undo
    detached: null,     // {ctl, undo, from}: the control file that the choice of another image detached
    result: null,       // {status, out, err} of the last run
    written: null,      // the control file that the last run wrote (--write-ctl), as bytes
    runs: 0,
    timer: 0,
    wanted: false,      // a run was asked for while the module was loading
    history: [],        // listing scroll positions to go back to after a link
    pickedAt: 0,        // when the program file was chosen
    readAt: 0,          // when its bytes were read
    timings: null,      // of the last run, in ms: reading the file, the run, building the view, painting
  };

  // ---------------------------------------------------------------- text

  const utf8 = new TextDecoder('utf-8', { fatal: true });
  const utf8Encoder = new TextEncoder();

  // Listings are bytes. They are shown as UTF-8 when they read as UTF-8 (a
  // header name may carry such characters) and byte by byte otherwise.
  function bytesToText(bytes) {
    try {
      return utf8.decode(bytes);
    } catch (e) {
      return bytewiseText(bytes);
    }
  }

  function bytewiseText(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return s;
  }

  // Text back to bytes: as UTF-8, or byte by byte for a text that was read so
  // (characters above 255 then go as UTF-8).
  function textToBytes(text, bytewise) {
    if (!bytewise) return utf8Encoder.encode(text);
    const out = [];
    for (const ch of text) {
      const c = ch.codePointAt(0);
      if (c < 256) out.push(c);
      else out.push(...utf8Encoder.encode(ch));
    }
    return new Uint8Array(out);
  }

  function escapeHtml(s) {
    return s.replace(/[&<>"]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&quot;'));
  }

  // A word as a POSIX shell reads it.
  function shellWord(s) {
    if (s !== '' && /^[A-Za-z0-9_.,/+=:@%^-]+$/.test(s)) return s;
    return "'" + s.replace(/'/g, "'\\''") + "'";
  }

  // A file name usable in the working directory.
  function plainName(name, fallback) {
    const base = String(name || '').split(/[\\/]/).pop().replace(/\0/g, '');
    return base === '' || base === '.' || base === '..' ? fallback : base;
  }

  const hex4 = (v) => v.toString(16).toUpperCase().padStart(4, '0');

  // ------------------------------------------------------- command line

  function listValues(id) {
    return $(id).value.split(/\s+/).filter((v) => v !== '');
  }

  // The run's files and its arguments (without the program name), in the
  // order the options act: origins before declarations. `ctl` is the control
  // file to run with (the page's own unless an edit is being tried).
  function plan(ctl = state.ctl) {
    // Each file gets a name of its own: the shipped table and header keep the
    // default names, uploads and the image give way with a leading "_".
    const taken = new Set();
    const own = (name) => {
      while (taken.has(name)) name = '_' + name;
      taken.add(name);
      return name;
    };
    const files = [];
    const options = [];
    if (!state.table) files.push({ name: own(SHIPPED_TABLE), shipped: '/data/' + SHIPPED_TABLE });
    // A shipped header other than the default is named with -h, as the
    // command line needs it.
    let shippedHeader = null;
    if (!state.header) {
      shippedHeader = own(state.shippedHeader);
      files.push({ name: shippedHeader, shipped: '/data/' + state.shippedHeader });
    }
    const imageName = own(plainName(state.image.name, 'program.85s'));
    files.push({ name: imageName, bytes: state.image.bytes });
    for (const [upload, letter, shipped] of [[state.table, 't', SHIPPED_TABLE], [state.header, 'h', SHIPPED_HEADER]]) {
      if (!upload) {
        if (letter === 'h' && state.shippedHeader !== SHIPPED_HEADER) options.push('-h' + shippedHeader);
        continue;
      }
      const name = own(plainName(upload.name, shipped));
      files.push({ name, bytes: upload.bytes });
      options.push('-' + letter + name);
    }
    const args = [imageName].concat(options);
    for (const id of FLAGS) if ($(id).checked) args.push('-' + id);
    const span = $('s').value.trim();
    if (span !== '' && span !== '50') args.push('-s' + span);
    for (const id of LISTS) for (const v of listValues(id)) args.push('-' + id + v);
    if ($('infer').checked) args.push('--infer');
    let ctlName = null;
    if (ctl) {
      ctlName = own(plainName(ctl.name, 'program.ctl'));
      files.push({ name: ctlName, bytes: ctl.bytes });
      args.push('--ctl=' + ctlName);
    }
    if ($('xref').checked) args.push('--xref');
    // The run also writes its control file, into memory only: its name lines
    // give every label's address, and "Save .ctl" saves it.
    const written = own('written.ctl');
    return { args, files, imageName, ctlName, written, final: args.includes('-f') };
  }

  function commandLine(args) {
    return ['tolvane'].concat(args.map(shellWord)).join(' ');
  }

  // --------------------------------------------------------------- runs

  function loadModule() {
    state.module = null;
    return Promise.resolve().then(() => createTolvane()).then((m) => {
      m.FS.mkdir(WORK);
      state.module = m;
      for (const name of m.FS.readdir('/examples').filter((n) => n !== '.' && n !== '..').sort()) {
        addExample(name, m.FS.readFile('/examples/' + name));
      }
      return m;
    });
  }

  function addExample(name, bytes) {
    const list = $('example-list');
    if (list.querySelector('[data-name="' + CSS.escape(name) + '"]')) return;
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'link';
    b.dataset.name = name;
    b.textContent = name;
    b.addEventListener('click', () => setImage(name, bytes.slice()));
    list.appendChild(b);
    $('examples').hidden = false;
  }

  function writeFiles(FS, files) {
    for (const name of FS.readdir(WORK)) {
      if (name !== '.' && name !== '..') FS.unlink(WORK + '/' + name);
    }
    for (const f of files) {
      FS.writeFile(WORK + '/' + f.name, f.bytes || FS.readFile(f.shipped));
    }
    FS.chdir(WORK);
  }

  // Runs plan `p`: the command line it shows, plus the control file of the
  // run written into memory. Returns {result, written}; a trap starts a fresh
  // module.
  function execute(p) {
    const FS = state.module.FS;
    try {
      writeFiles(FS, p.files);
      const result = state.module.run(p.args.concat(['--write-ctl=' + p.written]));
      let written = null;
      if (result.status === 0 && FS.analyzePath(WORK + '/' + p.written).exists) written = FS.readFile(WORK + '/' + p.written);
      return { result, written };
    } catch (e) {
      // The module is in an unknown state after a trap: start a fresh one.
      loadModule().then(ready, failed);
      return { result: { status: -1, out: new Uint8Array(0), err: null, crash: String(e && e.message || e) }, written: null };
    }
  }

  function schedule(delay) {
    clearTimeout(state.timer);
    document.body.dataset.state = 'pending';
    state.timer = setTimeout(runNow, delay);
  }

  function runNow() {
    state.timer = 0;
    if (!state.module) {
      document.body.dataset.state = 'loading';
      state.wanted = true;  // the run follows when the module is ready
      return;
    }
    if (!state.image) {
      $('command').textContent = 'tolvane sourcefile.85s [options]';
      document.body.dataset.state = 'idle';
      return;
    }
    const p = plan();
    $('command').textContent = commandLine(p.args);
    const t0 = performance.now();
    const run = execute(p);
    const t1 = performance.now();
    show(run, p);
    const t2 = performance.now();
    // From the choice of a file (or from the change of an option) to the
    // first frame painted with the new listing.
    const start = state.pickedAt || t0;
    const timings = { read: state.pickedAt ? state.readAt - state.pickedAt : 0, run: t1 - t0, view: t2 - t1,
      outline: outline.builtIn, paint: null, total: null, addresses: 0 };
    state.pickedAt = 0;
    state.timings = timings;
    const shown = listing.text;
    requestAnimationFrame(() => setTimeout(() => {
      const t3 = performance.now();
      timings.paint = t3 - t2;
      timings.total = t3 - start;
      // Once the listing is painted, and before anyone can ask, the lines'
      // addresses for go-to and the cross-reference places (in the final
      // format they come from a second run without -f).
      if (listing.count && listing.text === shown) {
        setTimeout(() => {
          if (listing.text !== shown || listing.addresses) return;
          const t4 = performance.now();
          lineAddresses();
          timings.addresses = performance.now() - t4;
        }, 0);
      }
    }, 0));
    document.body.dataset.state = 'idle';
  }

  // -------------------------------------------------------------- output

  const STATUS_TEXT = {
    0: 'listing written',
    1: 'instruction table cannot be opened',
    2: 'image cannot be opened',
    3: 'an option value or the control file does not read',
    4: 'not a program the tool can read',
    5: 'relocation table outside the file',
    6: 'output file is an input',
    7: 'output cannot be written',
    8: 'out of memory',
  };

  function show(run, p) {
    const result = run.result;
    state.result = result;
    state.written = run.written;
    const status = $('status');
    status.dataset.status = String(result.status);
    if (result.crash) {
      status.textContent = 'stopped';
      $('messages').textContent = 'The disassembler stopped on this input: ' + result.crash + '\n';
    } else {
      status.textContent = 'exit status ' + result.status + ' · ' + (STATUS_TEXT[result.status] || 'failed');
      $('messages').textContent = bytesToText(result.err);
    }
    const text = bytesToText(result.out);
    closeEditor();
    renderListing(text, p, run.written);
    $('listing').dataset.empty = 'run';
    const lines = listing.count;
    $('stats').textContent = p.imageName + ' · ' + state.image.bytes.length.toLocaleString('en') + ' bytes · '
      + lines.toLocaleString('en') + ' lines';
    const dl = $('download');
    dl.disabled = result.status !== 0 || result.out.length === 0;
    dl.textContent = 'Download ' + asmName(p.imageName);
    $('save-ctl').disabled = dl.disabled || !state.written;
    state.history = [];
    $('back').hidden = true;
    buildOutline();
    refreshSearch();
    $('goto-result').textContent = '';
    $('listing').dataset.run = String(++state.runs);
  }

  function asmName(imageName, extension = '.asm') {
    const dot = imageName.lastIndexOf('.');
    return (dot > 0 ? imageName.slice(0, dot) : imageName) + extension;
  }

  // Label definitions start a line ("NAME:"); a use is any word of the
  // listing that names a definition, outside quoted text.
  const DEF = /^([A-Za-z_][A-Za-z0-9_]*):/;
  const TOKEN = /"(?:[^"\\]|\\.)*"?|;.*$|[A-Za-z_][A-Za-z0-9_]*/g;
  const WORD = /[A-Za-z_][A-Za-z0-9_]*/g;
  // The kinds of reference of a cross-reference line, as the tool writes them.
  const XREF_KINDS = ['called by', 'jumped to by', 'read by', 'written by', 'loaded by', 'used by', 'table'];
  const PLACE = /^(?:([A-Za-z_][A-Za-z0-9_]*)(?:\+([0-9]+))?|\$([0-9A-F]{4}))( \(\+[0-9]+\))?$/;

  // The listing view is a column of blocks of CHUNK lines. Every block holds
  // its lines as plain text at once, so the whole listing can be selected,
  // copied and searched; the browser lays out only the blocks near the view
  // (content-visibility), and a block gets its links and colours when it
  // comes near the view or when a link leads into it. A long listing so
  // appears as fast as a short one.
  const CHUNK = 200;
  const listing = {
    text: '', lines: [], count: 0, defs: new Map(), blocks: [], lineHeight: 20,
    labels: new Map(),  // label name -> address, from the control file the run wrote
    plan: null,         // the plan of the run shown
    final: false,
    starts: null,       // offset of each line in `text`, made when first needed
    lower: null,        // `text` in lower case for search, made when first needed
    addresses: null,    // the address of each line or -1, made when first needed
    folded: null,       // lower-case label name -> name, made when first needed
    cursor: null,       // the bar that marks the line gone to
  };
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
      html = '<span class="def" id="L-' + m[1] + '">' + m[1] + ':</span>';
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
  function decorate(el) {
    if (el.dataset.linked) return;
    const start = Number(el.dataset.start);
    const end = Math.min(listing.lines.length, start + CHUNK);
    const out = [];
    for (let i = start; i < end; i++) out.push(lineHtml(listing.lines[i], listing.defs));
    el.innerHTML = out.join('\n') + (end < listing.lines.length ? '\n' : '');
    el.dataset.linked = '1';
    nearView.unobserve(el);
  }

  // The label names and addresses of the control file a run wrote: its
  // "name    XXXX NAME" lines.
  function writtenLabels(bytes) {
    const labels = new Map();
    if (!bytes) return labels;
    const text = bytesToText(bytes);
    const KEY = '\nname    ';
    for (let p = text.indexOf(KEY); p >= 0; p = text.indexOf(KEY, p + 1)) {
      let e = text.indexOf('\n', p + 1);
      if (e < 0) e = text.length;
      const a = parseInt(text.substr(p + 9, 4), 16);
      const name = text.slice(p + 14, e);
      if (text[p + 13] === ' ' && a >= 0 && !labels.has(name)) labels.set(name, a);
    }
    return labels;
  }

  function renderListing(text, p, written) {
    const view = $('listing');
    nearView.disconnect();
    view.textContent = '';
    view.scrollTop = 0;
    const lines = text.split('\n');
    const defs = new Map();
    for (let i = 0; i < lines.length; i++) {
      const m = DEF.exec(lines[i]);
      if (m && !defs.has(m[1])) defs.set(m[1], i);
    }
    Object.assign(listing, {
      text, lines, defs, blocks: [], plan: p, final: p.final, labels: writtenLabels(written),
      count: text === '' ? 0 : lines.length - 1, starts: null, lower: null, addresses: null, folded: null, cursor: null,
    });
    listing.lineHeight = parseFloat(getComputedStyle(view).lineHeight) || 20;
    hideTools();
    if (text === '') return;
    const frag = document.createDocumentFragment();
    for (let start = 0; start < lines.length; start += CHUNK) {
      const end = Math.min(lines.length, start + CHUNK);
      const el = document.createElement('div');
      el.className = 'block';
      el.dataset.start = String(start);
      el.textContent = lines.slice(start, end).join('\n') + (end < lines.length ? '\n' : '');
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
    frag.appendChild(cursor);
    listing.cursor = cursor;
    view.appendChild(frag);
    // The first block fills the view: it is linked before the page paints.
    decorate(listing.blocks[0]);
    for (const el of listing.blocks) if (!el.dataset.linked) nearView.observe(el);
  }

  // ------------------------------------------------- lines and addresses

  function lineStarts() {
    if (!listing.starts) {
      const starts = new Int32Array(listing.lines.length);
      let at = 0;
      for (let i = 0; i < listing.lines.length; i++) {
        starts[i] = at;
        at += listing.lines[i].length + 1;
      }
      listing.starts = starts;
    }
    return listing.starts;
  }

  function lineOfOffset(pos) {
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
        loadModule().then(ready, failed);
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
  function lineAddresses() {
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
  function lineOfAddress(a, from = 0) {
    const addr = lineAddresses();
    for (let i = from; i < addr.length; i++) if (addr[i] === a) return { line: i, exact: true };
    for (let i = 0; i < from; i++) if (addr[i] === a) return { line: i, exact: true };
    let best = -1;
    for (let i = 0; i < addr.length; i++) if (addr[i] >= 0 && addr[i] < a && (best < 0 || addr[i] >= addr[best])) best = i;
    return best < 0 ? null : { line: best, exact: false };
  }

  // ------------------------------------------------------- going to lines

  function lineTop(i) {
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
  // one line below the top of the view, and marks it.
  function showLine(i, { above = 0, push = false, mark = true } = {}) {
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
    }
  }

  // Goes to the definition of `name` with its comment lines in view and marks it.
  function scrollToDefinition(name, push) {
    const line = listing.defs.get(name);
    if (line === undefined) return false;
    showLine(line, { above: commentLinesAbove(line), push });
    const target = document.getElementById('L-' + name);
    if (target) {
      target.classList.add('hit');
      showTools(target);
    }
    return true;
  }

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
    showLine(at.line, { push: true, above: thirdAbove(at.line) });
    return true;
  }

  $('listing').addEventListener('click', (e) => {
    const a = e.target.closest('a.ref');
    if (!a) return;
    e.preventDefault();
    if (a.dataset.place) followPlace(a.dataset.place);
    else scrollToDefinition(a.getAttribute('href').slice(3), true);
  });

  $('back').addEventListener('click', () => {
    if (state.history.length) $('listing').scrollTop = state.history.pop();
    $('back').hidden = state.history.length === 0;
  });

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
    showLine(at.line, { push: true, above: thirdAbove(at.line) });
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
      const lower = listing.text.toLowerCase();
      // Case folding that changes lengths would move the offsets: then the
      // search minds case.
      listing.lower = lower.length === listing.text.length ? lower : false;
    }
    return listing.lower === false ? [listing.text, query] : [listing.lower, query.toLowerCase()];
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
  function refreshSearch() {
    if ($('find').value !== '') find(false);
    else {
      search.hits = [];
      search.current = -1;
      paintHits();
    }
  }

  function step(by) {
    if (search.query !== $('find').value) return find(true);
    const n = search.hits.length;
    if (!n) return paintHits();
    stepTo(((search.current < 0 ? (by > 0 ? -1 : 0) : search.current) + by + n) % n);
  }

  // Lines to keep above a line gone to, so that it stands a third down the
  // view with the lines before it in sight.
  function thirdAbove(line) {
    return Math.min(line, Math.floor($('listing').clientHeight / listing.lineHeight / 3));
  }

  function stepTo(i) {
    search.current = i;
    const line = lineOfOffset(search.hits[i]);
    showLine(line, { above: thirdAbove(line) });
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
    const last = lineStarts()[lastLine] + listing.lines[lastLine].length;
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

  // ------------------------------------------------------------- outline

  // The routines, code blocks, data blocks and tables of the listing, in
  // listing (address) order, read from its lines: a ";******" line stands
  // above a routine, the first code label is the entry, a label after a blank
  // line starts a block of code or data, a .DW line makes a table; labels
  // inside code are jump and loop targets.
  const ROW = 24;
  const outline = { items: [], shown: [], builtIn: 0, scrolled: 0, height: 800 };

  function buildOutline() {
    const t0 = performance.now();
    const lines = listing.lines;
    const items = [];
    const isOrg = (l) => l.charCodeAt(0) === 46 && (l.charCodeAt(1) | 32) === 111 && /^\.org\b/i.test(l);
    let seenCode = false;
    for (const [name, line] of listing.defs) {
      let j = line - 1;
      let banner = false;
      while (j >= 0 && lines[j].charCodeAt(0) === 59) {
        if (lines[j] === ';******') banner = true;
        j--;
      }
      while (j >= 0 && isOrg(lines[j])) j--;
      const blockStart = j < 0 || lines[j] === '';
      let k = line + 1;
      while (k < lines.length && (lines[k] === '' || lines[k].charCodeAt(0) === 59 || isOrg(lines[k]))) k++;
      const next = k < lines.length ? lines[k] : '';
      let kind;
      if (next.charCodeAt(0) === 9) {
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
    paintOutline();
  }

  // Only the rows near the view are made, so a long outline costs no more.
  function paintOutline() {
    const list = $('outline-list');
    const rows = $('outline-rows');
    if (!outline.shown.length) {
      rows.innerHTML = '<div class="outline-empty">' + (outline.items.length ? 'No label matches.' : 'No labels yet.') + '</div>';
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
      const row = document.createElement('button');
      row.type = 'button';
      row.className = 'outline-row';
      row.setAttribute('role', 'listitem');
      row.style.top = i * ROW + 'px';
      row.dataset.kind = it.kind;
      row.dataset.name = it.name;
      row.innerHTML = '<span class="kind">' + it.kind + '</span><span class="name">' + it.name
        + '</span><span class="addr">' + addressText(it.name) + '</span>';
      frag.appendChild(row);
    }
    rows.textContent = '';
    rows.appendChild(frag);
  }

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
    if (!row) return;
    for (const old of $('outline-rows').querySelectorAll('.on')) old.classList.remove('on');
    row.classList.add('on');
    scrollToDefinition(row.dataset.name, true);
  });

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
    return { name, bytes: textToBytes(lines.join('\n') + '\n', bytewise), bytewise, edited: true };
  }

  function noteOf(addr) {
    if (!state.ctl) return '';
    for (const l of ctlLines(state.ctl)) {
      const d = directiveAt(l);
      if (d && d.key === 'note' && d.addr === addr) return d.text;
    }
    return '';
  }

  const editor = { kind: null, name: null, addr: 0 };
  let toolsFor = null;

  // The rename, comment and note buttons beside a label line.
  function showTools(def) {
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

  function hideTools() {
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
  $('listing').addEventListener('dblclick', (e) => {
    const el = e.target.closest('.def, a.ref:not(.place)');
    if (!el) return;
    const name = el.classList.contains('def') ? el.id.slice(2) : el.getAttribute('href').slice(3);
    e.preventDefault();
    window.getSelection().removeAllRanges();
    if (!el.classList.contains('def')) scrollToDefinition(name, false);
    openEditor('name', name);
  });
  for (const kind of ['rename', 'comment', 'note']) {
    $(kind).addEventListener('click', () => {
      if (toolsFor) openEditor(kind === 'rename' ? 'name' : kind, toolsFor);
    });
  }

  function openEditor(kind, name) {
    const addr = listing.labels.get(name);
    if (addr === undefined || !state.result || state.result.status !== 0) return;
    Object.assign(editor, { kind, name, addr });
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

  function closeEditor() {
    $('editor').hidden = true;
    editor.kind = null;
  }

  // Tries the edit on a copy of the page's control file: the tool judges it
  // by the control file's rules and says what is wrong; only a run that
  // succeeds makes it the page's control file, and its listing is shown.
  function applyEdit() {
    const { kind, name, addr } = editor;
    if (!kind || !state.module || !state.image) return;
    const text = $('editor-text').value.trim();
    const error = $('editor-error');
    if (kind === 'name' && text === name) return closeEditor();
    if (kind === 'note' && text === '' && noteOf(addr) === '') return closeEditor();
    if (text.includes('#')) {
      error.textContent = 'A control file line ends at "#" (the rest is a comment), so this text cannot go into it.';
      return;
    }
    const candidate = editedControl(kind, addr, text);
    const p = plan(candidate);
    const run = execute(p);
    if (run.result.status !== 0) {
      error.textContent = run.result.crash ? 'The disassembler stopped: ' + run.result.crash
        : bytesToText(run.result.err).trim() || STATUS_TEXT[run.result.status] || 'the run failed';
      if (run.result.crash) closeEditor();
      return;
    }
    state.undo.push(state.ctl);
    state.ctl = candidate;
    updateControlFile();
    $('command').textContent = commandLine(p.args);
    show(run, p);
    scrollToDefinition(kind === 'name' ? text : name, false);
  }

  $('editor').addEventListener('submit', (e) => {
    e.preventDefault();
    applyEdit();
  });
  $('editor-cancel').addEventListener('click', closeEditor);
  $('editor').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeEditor();
  });

  // The control file's controls after a change of the page's control file.
  function updateControlFile() {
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

  function showDetached() {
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

  // -------------------------------------------------------------- inputs

  // A run follows every file read, so the page counts as busy from here on.
  function readFile(file) {
    document.body.dataset.state = 'pending';
    return file.arrayBuffer().then((b) => new Uint8Array(b), (e) => {
      document.body.dataset.state = 'idle';
      throw e;
    });
  }

  // The shell's marker byte: the second byte of the program string, two bytes
  // in front of the program part (which starts at the header word + 64).
  function shellMarker(bytes) {
    if (bytes.length < 57) return -1;
    const at = (bytes[55] | (bytes[56] << 8)) + 62;
    return at < bytes.length ? bytes[at] : -1;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  function setImage(name, bytes) {
    // One program, one control file: another image detaches it, with an
    // offer to keep it.
    const another = !state.image || !sameBytes(state.image.bytes, bytes);
    if (another && state.ctl) {
      state.detached = { ctl: state.ctl, undo: state.undo, from: state.image.name };
      state.ctl = null;
      state.undo = [];
      updateControlFile();
      showDetached();
    }
    // -n from the shell the file names; anything else leaves it as it was.
    const marker = shellMarker(bytes);
    if (marker === MARKER_ZSHELL) $('n').checked = true;
    else if (marker === MARKER_USGARD) $('n').checked = false;
    state.zshell = marker === MARKER_ZSHELL;
    showHeaderNotice();
    state.image = { name, bytes };
    state.readAt = performance.now();
    $('image-name').textContent = name + ' (' + bytes.length.toLocaleString('en') + ' bytes)';
    schedule(0);
  }

  function takeImage(file) {
    if (!file) return;
    state.pickedAt = performance.now();
    readFile(file).then((bytes) => setImage(file.name, bytes), (e) => {
      $('messages').textContent = 'The file could not be read: ' + e + '\n';
    });
  }

  $('image').addEventListener('change', (e) => takeImage(e.target.files[0]));

  for (const [kind, shipped] of [['table', SHIPPED_TABLE], ['header', SHIPPED_HEADER]]) {
    $(kind).addEventListener('change', (e) => {
      const file = e.target.files[0];
      if (!file) return;
      readFile(file).then((bytes) => {
        state[kind] = { name: file.name, bytes };
        $(kind + '-name').textContent = plainName(file.name, shipped);
        $(kind + '-kind').textContent = 'uploaded';
        $(kind + '-reset').hidden = false;
        if (kind === 'header') showHeaderNotice();
        schedule(0);
      }, (e) => {
        $('messages').textContent = 'The file could not be read: ' + e + '\n';
      });
    });
    $(kind + '-reset').addEventListener('click', () => {
      state[kind] = null;
      $(kind).value = '';
      $(kind + '-name').textContent = shipped;
      $(kind + '-kind').textContent = 'shipped';
      $(kind + '-reset').hidden = true;
      if (kind === 'header') showHeaderNotice();
      schedule(0);
    });
  }

  // The shipped header: USGARD.H, the default, or ZSHELL.H. While a header
  // is uploaded the choice gives way to its name.
  function showHeaderNotice() {
    $('header-name').hidden = !state.header;
    $('header-shipped').hidden = !!state.header;
    $('header-shipped').value = state.shippedHeader;
    // A ZShell program read with the default header: one line offers
    // ZSHELL.H, and the header changes only when the user takes it.
    $('header-notice').hidden = !(state.zshell && !state.header && state.shippedHeader === SHIPPED_HEADER);
  }

  function useShippedHeader(name) {
    state.shippedHeader = name;
    showHeaderNotice();
    schedule(0);
  }

  $('header-shipped').addEventListener('change', (e) => useShippedHeader(e.target.value));
  $('header-use').addEventListener('click', () => useShippedHeader(ZSHELL_HEADER));

  $('ctl').addEventListener('change', (e) => {
    const file = e.target.files[0];
    if (!file) return;
    readFile(file).then((bytes) => {
      let bytewise = false;
      try {
        utf8.decode(bytes);
      } catch (err) {
        bytewise = true;
      }
      state.ctl = { name: file.name, bytes, bytewise, edited: false };
      state.undo = [];
      state.detached = null;
      showDetached();
      updateControlFile();
      schedule(0);
    }, (e) => {
      $('messages').textContent = 'The file could not be read: ' + e + '\n';
    });
  });
  $('ctl-reset').addEventListener('click', () => {
    state.ctl = null;
    state.undo = [];
    state.detached = null;
    $('ctl').value = '';
    showDetached();
    updateControlFile();
    schedule(0);
  });

  for (const id of FLAGS.concat(['infer', 'xref'])) $(id).addEventListener('change', () => schedule(0));
  for (const id of LISTS.concat(['s'])) $(id).addEventListener('input', () => schedule(150));

  $('download').addEventListener('click', () => {
    if (!state.result || !state.image) return;
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([state.result.out], { type: 'text/plain' }));
    a.download = asmName(plainName(state.image.name, 'program.85s'));
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  });

  function save(bytes, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }

  // The page's control file written onto itself by the run shown (the
  // command line shown with --write-ctl=F for its --ctl=F): the file's own
  // lines in their order, its # comments and blank lines included, then what
  // the run adds to them. Null when the run fails.
  function rewrittenControl(p) {
    const FS = state.module.FS;
    try {
      writeFiles(FS, p.files);
      const r = state.module.run(p.args.concat(['--write-ctl=' + p.ctlName]));
      return r.status === 0 ? FS.readFile(WORK + '/' + p.ctlName) : null;
    } catch (e) {
      loadModule().then(ready, failed);
      return null;
    }
  }

  // The control file of the current run: with a control file attached, that
  // file rewritten by the run, so that what the user wrote in it stays as it
  // stands; without one, the file the run wrote (every label's name and the
  // declarations of the options).
  $('save-ctl').addEventListener('click', () => {
    if (!state.written || !state.image || !state.module) return;
    const p = listing.plan;
    const bytes = p && p.ctlName ? rewrittenControl(p) : state.written;
    if (!bytes) {
      $('messages').textContent += 'The control file could not be written.\n';
      return;
    }
    save(bytes, asmName(plainName(state.image.name, 'program.85s'), '.ctl'));
  });

  $('copy').addEventListener('click', () => {
    const text = $('command').textContent;
    if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
  });

  // Dropping a file anywhere on the page.
  let dragDepth = 0;
  const veil = $('dropveil');
  window.addEventListener('dragenter', (e) => {
    e.preventDefault();
    dragDepth++;
    veil.classList.add('on');
  });
  window.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) { dragDepth = 0; veil.classList.remove('on'); }
  });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    veil.classList.remove('on');
    const file = e.dataTransfer && e.dataTransfer.files[0];
    takeImage(file);
  });

  // For automation and the benchmark: the raw bytes of the last run, its
  // timings, and the WebAssembly instance.
  window.tolvanePage = {
    result: () => state.result && { status: state.result.status, out: Array.from(state.result.out),
      err: state.result.err ? Array.from(state.result.err) : null },
    timings: () => state.timings,
    module: () => state.module,
    control: () => state.ctl && Array.from(state.ctl.bytes),
  };

  function ready() {
    if (state.wanted) {
      state.wanted = false;
      schedule(0);
    } else if (!state.timer) {
      document.body.dataset.state = 'idle';
    }
  }

  function failed(e) {
    document.body.dataset.state = 'failed';
    $('messages').textContent = 'The disassembler could not be loaded: ' + e + '\n';
  }

  loadModule().then(ready, failed);
})();
