// When the page runs the tool: every change of an input asks for a run after
// a short delay, and a later ask replaces an earlier one. The run itself is
// the page's start's to say (`runner`).
import { state } from './dom.js';

export const runner = { run: () => {} };

export function schedule(delay) {
  clearTimeout(state.timer);
  document.body.dataset.state = 'pending';
  state.timer = setTimeout(() => runner.run(), delay);
}
