// The keys menu: the shortcuts no browser hands a page (Alt+Tab, Alt+F4, Super, Ctrl+Alt+T,
// Ctrl+Alt+Delete, Print) sent as chords, and the sticky Ctrl, Alt, Shift and Super that join
// the next key from any source. Also the full-screen switch, which in browsers with the Keyboard
// Lock API takes the keys a browser keeps for itself (Ctrl+W, Ctrl+T, Ctrl+N, Escape) for the
// remote as well; holding Escape leaves full screen.
import { keysymOfCharacter } from './keys.js';
import { chordKeys, chordModifiers, firstFunctionKey, specialKeys } from './vocabulary.js';

// A keysym by its X11 name as the menu writes it.
function keysymNamed(name) {
  const functionKey = /^F(\d{1,2})$/.exec(name);
  if (functionKey) return firstFunctionKey + Number(functionKey[1]) - 1;
  return chordModifiers[name] ?? specialKeys[name] ?? chordKeys[name] ?? keysymOfCharacter(name);
}

export class KeysMenu {
  #button;
  #menu;

  // `keyboard` sends the chords and holds the sticky modifiers.
  constructor({ button, menu, fullscreen }, { canvas, keyboard }) {
    this.#button = button;
    this.#menu = menu;
    button.addEventListener('click', () => this.#show(menu.hidden));
    for (const item of menu.querySelectorAll('[data-keys]')) {
      const keysyms = item.dataset.keys.split(' ').map(keysymNamed);
      item.addEventListener('click', () => {
        keyboard.chord(keysyms.slice(0, -1), keysyms.at(-1));
        this.#show(false);
        canvas.focus();
      });
    }
    this.stickyButtons = new Map();
    for (const toggle of menu.querySelectorAll('[data-sticky]')) {
      const modifier = chordModifiers[toggle.dataset.sticky];
      this.stickyButtons.set(modifier, toggle);
      toggle.addEventListener('click', () => {
        keyboard.toggleSticky(modifier);
        canvas.focus(); // the next key is typed on the frame; the menu stays for more toggles
      });
    }
    // A press anywhere else closes the menu.
    document.addEventListener('pointerdown', (event) => {
      if (!menu.hidden && !menu.contains(event.target) && !button.contains(event.target)) this.#show(false);
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && !menu.hidden && !document.fullscreenElement) {
        this.#show(false);
        canvas.focus();
      }
    });
    this.#fullscreen(fullscreen, canvas);
  }

  // Marks the sticky modifiers held now.
  showSticky(held) {
    for (const [modifier, toggle] of this.stickyButtons) toggle.setAttribute('aria-pressed', String(held.has(modifier)));
  }

  #show(open) {
    this.#menu.hidden = !open;
    this.#button.setAttribute('aria-expanded', String(open));
  }

  #fullscreen(button, canvas) {
    if (!document.fullscreenEnabled) {
      button.hidden = true;
      return;
    }
    button.addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(() => {});
      canvas.focus();
    });
    document.addEventListener('fullscreenchange', () => {
      const full = Boolean(document.fullscreenElement);
      button.setAttribute('aria-pressed', String(full));
      // Every key the browser would keep: a long Escape still leaves full screen.
      if (full) navigator.keyboard?.lock?.().catch(() => {});
      else navigator.keyboard?.unlock?.();
    });
  }
}
