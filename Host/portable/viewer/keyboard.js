// Keys pressed on the canvas, text pasted on it and text typed through the toolbar, as the
// agent's key commands.
import { keysymOfKey, keysymsOfText } from './keys.js';
import { keyCommand } from './vocabulary.js';

export class KeyboardInput {
  #send;

  // `send` takes a command for the agent.
  constructor(canvas, send) {
    this.#send = send;
    canvas.addEventListener('keydown', (event) => this.#keyDown(event));
    document.addEventListener('paste', (event) => {
      if (document.activeElement !== canvas) return;
      event.preventDefault();
      this.typeText(event.clipboardData.getData('text/plain'));
    });
  }

  typeText(text) {
    for (const key of keysymsOfText(text)) this.#press(key);
  }

  #keyDown(event) {
    if (event.isComposing) return;
    // The browser's own shortcuts stay the browser's (Ctrl+V pastes); the agent has no modifier
    // keys, so they would arrive as plain letters.
    const shortcut =
      (event.ctrlKey || event.metaKey || event.altKey) && !event.getModifierState('AltGraph');
    if (shortcut) return;
    const key = keysymOfKey(event.key);
    if (key === null) return;
    event.preventDefault(); // Tab, Backspace, the space bar and the like act on the remote only
    this.#press(key);
  }

  #press(key) {
    this.#send({ type: keyCommand, key });
  }
}
