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
    result: null,       // {status, out, err} of the last run
    runs: 0,
    timer: 0,
    history: [],        // listing scroll positions to go back to after a label link
    timings: null,      // of the last run: ms to run, to build the view, to paint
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
    const imageName = plainName(state.image.name, 'program.85s');
    const files = [];
    const args = [imageName];
    const taken = new Set([imageName]);
    const place = (upload, shipped, letter) => {
      if (!upload) {
        files.push({ name: shipped, shipped: '/data/' + shipped });
        return;
      }
      let name = plainName(upload.name, shipped);
      while (taken.has(name)) name = '_' + name;
      taken.add(name);
      files.push({ name, bytes: upload.bytes });
      args.push('-' + letter + name);
    };
    place(state.table, SHIPPED_TABLE, 't');
    place(state.header, SHIPPED_HEADER, 'h');
    files.push({ name: imageName, bytes: state.image.bytes });
    for (const id of FLAGS) if ($(id).checked) args.push('-' + id);
    const span = $('s').value.trim();
    if (span !== '' && span !== '50') args.push('-s' + span);
    for (const id of LISTS) for (const v of listValues(id)) args.push('-' + id + v);
    if ($('infer').checked) args.push('--infer');
    return { args, files, imageName };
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
      return;  // the run follows when the module is ready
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
      loadModule().catch(() => {});
    }
    const t1 = performance.now();
    show(result, imageName);
    const t2 = performance.now();
    state.timings = { run: t1 - t0, view: t2 - t1, paint: null, total: null };
    requestAnimationFrame(() => setTimeout(() => {
      const t3 = performance.now();
      if (state.timings) { state.timings.paint = t3 - t2; state.timings.total = t3 - t0; }
    }, 0));
    document.body.dataset.state = 'idle';
  }

  // -------------------------------------------------------------- output

  const STATUS_TEXT = {
    0: 'listing written',
    1: 'instruction table cannot be opened',
    2: 'image cannot be opened',
    3: 'an option value does not read',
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
    const lines = text === '' ? 0 : text.split('\n').length - 1;
    $('stats').textContent = imageName + ' · ' + state.image.bytes.length.toLocaleString('en') + ' bytes · '
      + lines.toLocaleString('en') + ' lines';
    const dl = $('download');
    dl.disabled = result.status !== 0 || result.out.length === 0;
    dl.textContent = 'Download ' + asmName(imageName);
    state.history = [];
    $('back').hidden = true;
    $('listing').dataset.run = String(++state.runs);
  }

  function asmName(imageName) {
    const dot = imageName.lastIndexOf('.');
    return (dot > 0 ? imageName.slice(0, dot) : imageName) + '.asm';
  }

  // Label definitions start a line ("NAME:"); a use is any word of the
  // listing that names a definition, outside quoted text.
  const DEF = /^([A-Za-z_][A-Za-z0-9_]*):/;
  const TOKEN = /"(?:[^"\\]|\\.)*"?|;.*$|[A-Za-z_][A-Za-z0-9_]*/g;
  const WORD = /[A-Za-z_][A-Za-z0-9_]*/g;

  function renderListing(text) {
    const lines = text.split('\n');
    const defs = new Set();
    for (const line of lines) {
      const m = DEF.exec(line);
      if (m) defs.add(m[1]);
    }
    const link = (w) => (defs.has(w) ? '<a class="ref" href="#L-' + w + '">' + w + '</a>' : w);
    const out = new Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i];
      let html = '';
      let from = 0;
      const m = DEF.exec(line);
      if (m) {
        html = '<span class="def" id="L-' + m[1] + '">' + m[1] + ':</span>';
        from = m[0].length;
      }
      const rest = line.slice(from);
      if (defs.size === 0 && rest.indexOf(';') < 0) {
        out[i] = html + escapeHtml(rest);
        continue;
      }
      let last = 0;
      TOKEN.lastIndex = 0;
      let t;
      while ((t = TOKEN.exec(rest)) !== null) {
        html += escapeHtml(rest.slice(last, t.index));
        const tok = t[0];
        if (tok[0] === '"') html += '<span class="str">' + escapeHtml(tok) + '</span>';
        else if (tok[0] === ';') html += '<span class="cmt">' + escapeHtml(tok).replace(WORD, link) + '</span>';
        else html += link(tok);
        last = t.index + tok.length;
      }
      out[i] = html + escapeHtml(rest.slice(last));
    }
    $('listing').innerHTML = out.join('\n');
    $('listing').scrollTop = 0;
  }

  // ------------------------------------------------------- label links

  function scrollToDefinition(id, push) {
    const view = $('listing');
    const target = document.getElementById(id);
    if (!target || !view.contains(target)) return false;
    if (push) {
      state.history.push(view.scrollTop);
      $('back').hidden = false;
    }
    const lineHeight = parseFloat(getComputedStyle(view).lineHeight) || 18;
    view.scrollTop += target.getBoundingClientRect().top - view.getBoundingClientRect().top - 2 * lineHeight;
    for (const old of view.querySelectorAll('.def.hit')) old.classList.remove('hit');
    target.classList.add('hit');
    return true;
  }

  $('listing').addEventListener('click', (e) => {
    const a = e.target.closest('a.ref');
    if (!a) return;
    e.preventDefault();
    scrollToDefinition(a.getAttribute('href').slice(1), true);
  });

  $('back').addEventListener('click', () => {
    if (state.history.length) $('listing').scrollTop = state.history.pop();
    $('back').hidden = state.history.length === 0;
  });

  // -------------------------------------------------------------- inputs

  function readFile(file) {
    return file.arrayBuffer().then((b) => new Uint8Array(b));
  }

  function setImage(name, bytes) {
    state.image = { name, bytes };
    $('image-name').textContent = name + ' (' + bytes.length.toLocaleString('en') + ' bytes)';
    schedule(0);
  }

  function takeImage(file) {
    if (!file) return;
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

  for (const id of FLAGS.concat(['infer'])) $(id).addEventListener('change', () => schedule(0));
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

  // For automation and the benchmark: the raw bytes of the last run and its timings.
  window.tolvanePage = {
    result: () => state.result && { status: state.result.status, out: Array.from(state.result.out),
      err: state.result.err ? Array.from(state.result.err) : null },
    timings: () => state.timings,
  };

  loadModule().then(() => {
    document.body.dataset.state = 'idle';
    if (state.image) schedule(0);
  }, (e) => {
    document.body.dataset.state = 'failed';
    $('messages').textContent = 'The disassembler could not be loaded: ' + e + '\n';
  });
})();
