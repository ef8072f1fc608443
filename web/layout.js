// Narrow screens: once a program is loaded the side panels (the program and
// its options, the outline) give their room to the listing and wait behind
// two buttons of the header; each opens over the listing and closes with its
// button, Escape, or the choice it was opened for.
import { $ } from './dom.js';

const NARROW = window.matchMedia('(max-width: 820px)');

export function narrow() {
  return NARROW.matches;
}

function setOpen(which, open) {
  // The panel opens below the header, whose buttons close it again.
  if (open) document.body.style.setProperty('--head', document.querySelector('.top').offsetHeight + 'px');
  document.body.classList.toggle(which + '-open', open);
  $('show-' + which).setAttribute('aria-expanded', String(open));
}

export function closePanels() {
  setOpen('panel', false);
  setOpen('outline', false);
}

for (const which of ['panel', 'outline']) {
  $('show-' + which).addEventListener('click', () => {
    const open = !document.body.classList.contains(which + '-open');
    closePanels();
    setOpen(which, open);
    if (open) {
      const first = which === 'panel' ? $('image') : $('outline-filter');
      first.focus({ preventScroll: true });
    }
  });
}

document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape' || !narrow()) return;
  for (const which of ['panel', 'outline']) {
    if (document.body.classList.contains(which + '-open')) {
      setOpen(which, false);
      $('show-' + which).focus({ preventScroll: true });
    }
  }
});

// After a program is loaded: the panels close, and the listing is in view.
export function showListing() {
  document.body.dataset.loaded = '1';
  if (!narrow()) return;
  closePanels();
  const card = document.querySelector('.listingcard');
  if (card.getBoundingClientRect().top > window.innerHeight - 120) card.scrollIntoView({ block: 'start' });
}
