// The page: reads the chosen program file and the option controls, runs the
// disassembler (the command-line tool built to WebAssembly) on the same
// arguments that it shows as the command line, and shows the listing with
// every label use linked to its definition.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  const SHIPPED_TABLE = 'TASM80.TAB';
  const SHIPPED_HEADER = 'USGARD.H';
  const WORK = '/run';  // working directory of every run in the in-memory file system
  const FLAGS = ['n', 'f', 'l', 'a', 'j'];
  const LISTS = ['o', 'c', 'd'];

  const state = {
    module: null,       // the WebAssembly instance
    image: null,        // {name, bytes} of the program file
    table: null,        // {name, bytes} of an uploaded table, or null for the shipped one
    header: null,       // the same for the header
    ctl: null,          // {name, bytes} of a loaded control file, or null
    result: null,       // {status, out, err} of the last run
    runs: 0,
    timer: 0,
    wanted: false,      // a run was asked for while the module was loading
    history: [],        // listing scroll positions to go back to after a label link
    pickedAt: 0,        // when the program file was chosen
    readAt: 0,          // when its bytes were read
    timings: null,      // of the last run, in ms: reading the file, the run, building the view, painting
  };

  // ---------------------------------------------------------------- text

  const utf8 = new TextDecoder('utf-8', { fatal: true });

  // Listings are bytes. They are shown as UTF-8 when they read as UTF-8 (a
  // header name may carry such characters) and byte by byte otherwise.
  function bytesToText(bytes) {
    try {
      return utf8.decode(bytes);
    } catch (e) {
      let s = '';
      for (let i = 0; i < bytes.length; i += 8192) {
        s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      }
      return s;
    }
  }

  function escapeHtml(s) {
    return s.replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));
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

  // ------------------------------------------------------- command line

  function listValues(id) {
    return $(id).value.split(/\s+/).filter((v) => v !== '');
  }

  // The run's files and its arguments (without the program name), in the
  // order the options act: origins before declarations.
  function plan() {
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
    if (!state.header) files.push({ name: own(SHIPPED_HEADER), shipped: '/data/' + SHIPPED_HEADER });
    const imageName = own(plainName(state.image.name, 'program.85s'));
    files.push({ name: imageName, bytes: state.image.bytes });
    for (const [upload, letter, shipped] of [[state.table, 't', SHIPPED_TABLE], [state.header, 'h', SHIPPED_HEADER]]) {
      if (!upload) continue;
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
    if (state.ctl) {
      const name = own(plainName(state.ctl.name, 'program.ctl'));
      files.push({ name, bytes: state.ctl.bytes });
      args.push('--ctl=' + name);
    }
    if ($('xref').checked) args.push('--xref');
    return { args, files, imageName, taken };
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
    const { args, files, imageName } = plan();
    $('command').textContent = commandLine(args);
    const t0 = performance.now();
    let result;
    try {
      writeFiles(state.module.FS, files);
      result = state.module.run(args);
    } catch (e) {
      // The module is in an unknown state after a trap: start a fresh one.
      result = { status: -1, out: new Uint8Array(0), err: null, crash: String(e && e.message || e) };
      loadModule().then(ready, failed);
    }
    const t1 = performance.now();
    show(result, imageName);
    const t2 = performance.now();
    // From the choice of a file (or from the change of an option) to the
    // first frame painted with the new listing.
    const start = state.pickedAt || t0;
    const timings = { read: state.pickedAt ? state.readAt - state.pickedAt : 0, run: t1 - t0, view: t2 - t1,
      paint: null, total: null };
    state.pickedAt = 0;
    state.timings = timings;
    requestAnimationFrame(() => setTimeout(() => {
      const t3 = performance.now();
      timings.paint = t3 - t2;
      timings.total = t3 - start;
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

  function show(result, imageName) {
    state.result = result;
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
    renderListing(text);
    $('listing').dataset.empty = 'run';
    const lines = text === '' ? 0 : text.split('\n').length - 1;
    $('stats').textContent = imageName + ' · ' + state.image.bytes.length.toLocaleString('en') + ' bytes · '
      + lines.toLocaleString('en') + ' lines';
    const dl = $('download');
    dl.disabled = result.status !== 0 || result.out.length === 0;
    dl.textContent = 'Download ' + asmName(imageName);
    $('save-ctl').disabled = dl.disabled;
    state.history = [];
    $('back').hidden = true;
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

  // The listing view is a column of blocks of CHUNK lines. Every block holds
  // its lines as plain text at once, so the whole listing can be selected,
  // copied and searched; the browser lays out only the blocks near the view
  // (content-visibility), and a block gets its links and colours when it
  // comes near the view or when a link leads into it. A long listing so
  // appears as fast as a short one.
  const CHUNK = 200;
  const listing = { lines: [], defs: new Map(), blocks: [], lineHeight: 20 };
  const nearView = new IntersectionObserver((entries) => {
    for (const e of entries) if (e.isIntersecting) decorate(e.target);
  }, { root: $('listing'), rootMargin: '1500px 0px' });

  function lineHtml(line, defs) {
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

  function renderListing(text) {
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
    listing.lines = lines;
    listing.defs = defs;
    listing.blocks = [];
    listing.lineHeight = parseFloat(getComputedStyle(view).lineHeight) || 20;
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
    view.appendChild(frag);
    // The first block fills the view: it is linked before the page paints.
    decorate(listing.blocks[0]);
    for (const el of listing.blocks) if (!el.dataset.linked) nearView.observe(el);
  }

  // ------------------------------------------------------- label links

  // Scrolls the listing so that the definition of `name` stands two lines
  // below the top of the view, and marks it.
  function scrollToDefinition(name, push) {
    const view = $('listing');
    const line = listing.defs.get(name);
    if (line === undefined) return false;
    const block = listing.blocks[Math.floor(line / CHUNK)];
    decorate(block);
    if (push) {
      state.history.push(view.scrollTop);
      $('back').hidden = false;
    }
    const top = block.offsetTop + (line % CHUNK) * listing.lineHeight;
    view.scrollTop = top - 2 * listing.lineHeight;
    for (const old of view.querySelectorAll('.def.hit')) old.classList.remove('hit');
    const target = document.getElementById('L-' + name);
    if (target) target.classList.add('hit');
    return true;
  }

  $('listing').addEventListener('click', (e) => {
    const a = e.target.closest('a.ref');
    if (!a) return;
    e.preventDefault();
    scrollToDefinition(a.getAttribute('href').slice(3), true);
  });

  $('back').addEventListener('click', () => {
    if (state.history.length) $('listing').scrollTop = state.history.pop();
    $('back').hidden = state.history.length === 0;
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

  function setImage(name, bytes) {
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
      schedule(0);
    });
  }

  $('ctl').addEventListener('change', (e) => {
    const file = e.target.files[0];
    if (!file) return;
    readFile(file).then((bytes) => {
      state.ctl = { name: file.name, bytes };
      $('ctl-name').textContent = plainName(file.name, 'program.ctl');
      $('ctl-reset').hidden = false;
      schedule(0);
    }, (e) => {
      $('messages').textContent = 'The file could not be read: ' + e + '\n';
    });
  });
  $('ctl-reset').addEventListener('click', () => {
    state.ctl = null;
    $('ctl').value = '';
    $('ctl-name').textContent = 'none';
    $('ctl-reset').hidden = true;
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

  // The control file of the current run: the same run once more with
  // --write-ctl, into a file of its own in the working directory.
  $('save-ctl').addEventListener('click', () => {
    if (!state.module || !state.image) return;
    const { args, files, imageName, taken } = plan();
    let target = 'written.ctl';
    while (taken.has(target)) target = '_' + target;
    try {
      writeFiles(state.module.FS, files);
      const r = state.module.run(args.concat(['--write-ctl=' + target]));
      if (r.status !== 0) {
        $('messages').textContent = bytesToText(r.err);
        return;
      }
      save(state.module.FS.readFile(WORK + '/' + target), asmName(imageName, '.ctl'));
    } catch (e) {
      $('messages').textContent = 'The control file could not be written: ' + (e && e.message || e) + '\n';
      loadModule().then(ready, failed);
    }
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
