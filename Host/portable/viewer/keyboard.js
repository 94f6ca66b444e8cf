// Keys pressed on the canvas, text pasted on it and text typed through the toolbar, as the
// agent's key and chord commands. A printable character typed without Ctrl, Alt or Meta is a key
// command, exact Unicode; a key pressed with one of them (AltGr excepted: it types characters) and
// every key that types no character is a chord. Sticky modifiers, set from the keys menu, join the
// next key and then let go, so that a touch screen can make chords too.
import { keysymOfKey, keysymOfNamedKey, keysymOfShortcutKey, keysymsOfText, modifierFlags } from './keys.js';
import { chordCommand, chordModifiers, keyCommand } from './vocabulary.js';

// How long a paste shortcut waits for the paste it starts before it goes on alone, in ms.
const pasteWait = 300;
const isPasteShortcut = (event) =>
  (event.ctrlKey && !event.altKey && event.code === 'KeyV') || (event.shiftKey && event.key === 'Insert');

export class KeyboardInput {
  #send;
  #sticky = new Set();
  #onSticky;
  #clipboard = null;
  #pendingPaste = null; // { keys, timer } of a paste shortcut waiting for its paste

  // `send` takes a command for the agent; `onSticky` is told the sticky modifiers on each change.
  constructor(canvas, send, onSticky = () => {}) {
    this.#send = send;
    this.#onSticky = onSticky;
    canvas.addEventListener('keydown', (event) => this.#keyDown(event));
    document.addEventListener('paste', (event) => {
      if (document.activeElement !== canvas) return;
      event.preventDefault();
      this.#pasted(event.clipboardData.getData('text/plain'));
    });
  }

  // Where pasted text goes once the remote clipboard can take it: `put(text)` puts it there.
  useClipboard(clipboard) {
    this.#clipboard = clipboard;
  }

  typeText(text) {
    for (const key of keysymsOfText(text)) this.#send({ type: keyCommand, key });
  }

  // A key named by its keysym (the on-screen keyboard's): with the sticky modifiers a chord, else
  // a key command (a character, or one of the key command's special keys).
  pressKeysym(keysym) {
    if (this.#sticky.size === 0) {
      this.#send({ type: keyCommand, key: keysym });
      return;
    }
    this.chord([], keysym);
  }

  // The sticky modifiers, then `modifiers`, then `key`; the sticky ones let go.
  chord(modifiers, key) {
    const held = [...new Set([...this.#sticky, ...modifiers])].filter((modifier) => modifier !== key);
    this.#send({ type: chordCommand, keys: [...held, key] });
    this.#clearSticky();
  }

  toggleSticky(modifier) {
    if (!this.#sticky.delete(modifier)) this.#sticky.add(modifier);
    this.#onSticky(new Set(this.#sticky));
    return this.#sticky.has(modifier);
  }

  #clearSticky() {
    if (this.#sticky.size === 0) return;
    this.#sticky.clear();
    this.#onSticky(new Set());
  }

  #keyDown(event) {
    if (event.isComposing) return;
    // AltGr types characters; on some systems it also reports Ctrl and Alt.
    const altGraph = event.getModifierState('AltGraph');
    const held = modifierFlags
      .filter(([flag]) => event[flag])
      .map(([, modifier]) => modifier)
      .filter((modifier) => !altGraph || (modifier !== chordModifiers.Control_L && modifier !== chordModifiers.Alt_L));
    const shortcut = held.some((modifier) => modifier !== chordModifiers.Shift_L) || this.#sticky.size > 0;
    const named = keysymOfNamedKey(event.key, event.code);
    if (shortcut || named !== null) {
      const key = keysymOfShortcutKey(event.key, event.code);
      if (key === null) return; // a modifier alone, a dead key
      if (isPasteShortcut(event) && this.#clipboard) {
        this.#awaitPaste([...new Set([...this.#sticky, ...held])], key);
        return; // the browser pastes, then the shortcut goes on
      }
      event.preventDefault();
      this.chord(held, key);
      return;
    }
    const key = keysymOfKey(event.key);
    if (key === null) return;
    event.preventDefault(); // the space bar and the like act on the remote only
    this.#send({ type: keyCommand, key });
  }

  // The page's text goes onto the remote clipboard first, so that the remote pastes it.
  #awaitPaste(modifiers, key) {
    clearTimeout(this.#pendingPaste?.timer);
    const timer = setTimeout(() => this.#pasteShortcut(), pasteWait);
    this.#pendingPaste = { modifiers, key, timer };
  }

  #pasteShortcut() {
    if (!this.#pendingPaste) return;
    const { modifiers, key, timer } = this.#pendingPaste;
    clearTimeout(timer);
    this.#pendingPaste = null;
    this.chord(modifiers, key);
  }

  #pasted(text) {
    if (!this.#clipboard) {
      this.typeText(text);
      return;
    }
    if (text) this.#clipboard.put(text);
    this.#pasteShortcut();
  }
}
