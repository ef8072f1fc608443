// The calculator's keypad on the page: its keys in the TI-85's order, each a
// button named as tolvane-run's key scripts name it, the computer keys that
// press it, and the legend that lists them.
import { $ } from './dom.js';

// Rows of the keypad: [tolvane-run's name, the label on the key, computer keys].
const ROWS = [
  [['f1', 'F1', ['F1', 'q']], ['f2', 'F2', ['F2', 'w']], ['f3', 'F3', ['F3', 'e']], ['f4', 'F4', ['F4', 'r']], ['f5', 'F5', ['F5', 't']]],
  [['2nd', '2nd', ['Control']], ['exit', 'EXIT', ['Escape']], ['more', 'MORE', ['m']], ['up', '\u2191', ['ArrowUp']], ['del', 'DEL', ['Delete']]],
  [['alpha', 'ALPHA', ['Alt']], ['xvar', 'x-VAR', ['x']], ['left', '\u2190', ['ArrowLeft']], ['down', '\u2193', ['ArrowDown']], ['right', '\u2192', ['ArrowRight']]],
  [['graph', 'GRAPH', ['g']], ['stat', 'STAT', ['a']], ['prgm', 'PRGM', ['p']], ['custom', 'CUSTOM', ['u']], ['clear', 'CLEAR', ['Backspace']]],
  [['log', 'LOG', ['l']], ['sin', 'SIN', ['i']], ['cos', 'COS', ['c']], ['tan', 'TAN', ['n']], ['^', '^', ['^']]],
  [['ln', 'LN', ['k']], ['ee', 'EE', ['E']], ['(', '(', ['(']], [')', ')', [')']], ['/', '\u00f7', ['/']]],
  [['x2', 'x\u00b2', ['s']], ['7', '7', ['7']], ['8', '8', ['8']], ['9', '9', ['9']], ['*', '\u00d7', ['*']]],
  [[',', ',', [',']], ['4', '4', ['4']], ['5', '5', ['5']], ['6', '6', ['6']], ['-', '\u2212', ['-']]],
  [['sto', 'STO\u25b8', ['=']], ['1', '1', ['1']], ['2', '2', ['2']], ['3', '3', ['3']], ['+', '+', ['+']]],
  [['on', 'ON', ['o']], ['0', '0', ['0']], ['.', '.', ['.']], ['(-)', '(\u2212)', ['~']], ['enter', 'ENTER', ['Enter']]],
];

// How a computer key is written in the legend.
const KEY_NAMES = {
  Control: 'Ctrl', Alt: 'Alt', Escape: 'Esc', Delete: 'Delete', Backspace: 'Backspace', Enter: 'Enter',
  ArrowUp: '\u2191', ArrowDown: '\u2193', ArrowLeft: '\u2190', ArrowRight: '\u2192',
};

const byKey = new Map();
for (const row of ROWS) for (const [name, , keys] of row) for (const k of keys) byKey.set(k, name);

// The calculator key that a keyboard event presses, or null. A letter key
// with Ctrl or Meta is the browser's.
export function keyOfEvent(e) {
  if (e.metaKey || (e.ctrlKey && e.key !== 'Control')) return null;
  return byKey.get(e.key) || null;
}

export function keyLabel(name) {
  for (const row of ROWS) for (const [n, label] of row) if (n === name) return label;
  return name;
}

const keyText = (k) => KEY_NAMES[k] || k;

// Draws the keypad into #keypad and the legend into #keypad-legend; `down`
// and `up` are called with the key's name when a key is pressed and let go
// by pointer or keyboard.
export function buildKeypad(down, up) {
  const pad = $('keypad');
  pad.textContent = '';
  for (const row of ROWS) {
    for (const [name, label, keys] of row) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'calckey';
      b.dataset.key = name;
      b.tabIndex = -1;
      b.innerHTML = '<span class="cap"></span><kbd aria-hidden="true"></kbd>';
      b.firstChild.textContent = label;
      b.lastChild.textContent = keyText(keys[0]);
      b.title = label + ': ' + keys.map(keyText).join(' or ') + ' on the screen';
      b.setAttribute('aria-keyshortcuts', keys.join(' '));
      b.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        b.setPointerCapture(e.pointerId);
        b.classList.add('down');
        down(name);
      });
      const lift = () => {
        if (!b.classList.contains('down')) return;
        b.classList.remove('down');
        up(name);
      };
      b.addEventListener('pointerup', lift);
      b.addEventListener('pointercancel', lift);
      // Enter or Space on a focused key, and assistive technology's click
      b.addEventListener('click', (e) => {
        if (e.detail !== 0) return;
        down(name);
        up(name);
      });
      pad.appendChild(b);
    }
  }
  // One Tab stop: the arrow keys move between the keys.
  const buttons = [...pad.querySelectorAll('.calckey')];
  buttons[0].tabIndex = 0;
  pad.addEventListener('keydown', (e) => {
    const i = buttons.indexOf(document.activeElement);
    if (i < 0) return;
    const move = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -5, ArrowDown: 5, Home: -i, End: buttons.length - 1 - i }[e.key];
    if (move === undefined) return;
    e.preventDefault();
    e.stopPropagation();
    const j = Math.max(0, Math.min(buttons.length - 1, i + move));
    buttons[i].tabIndex = -1;
    buttons[j].tabIndex = 0;
    buttons[j].focus();
  });
  const legend = $('keypad-legend');
  legend.textContent = '';
  for (const row of ROWS) {
    for (const [name, label, keys] of row) {
      const dt = document.createElement('dt');
      dt.innerHTML = keys.map(() => '<kbd></kbd>').join(' or ');
      dt.querySelectorAll('kbd').forEach((el, i) => { el.textContent = keyText(keys[i]); });
      const dd = document.createElement('dd');
      dd.textContent = label;
      dd.dataset.key = name;
      legend.append(dt, dd);
    }
  }
}

// Shows key `name` as held (or not) on the keypad.
export function showHeld(name, held) {
  const b = $('keypad').querySelector('[data-key="' + CSS.escape(name) + '"]');
  if (b) b.classList.toggle('down', held);
}
