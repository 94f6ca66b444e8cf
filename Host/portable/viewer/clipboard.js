// The remote clipboard, both ways, for a viewer who may control the remote computer (the host
// offers it to no one else). Text copied on the remote is shown in the clipboard panel and goes to
// this computer's clipboard only when the viewer clicks "Copy to this computer": a program on the
// remote never plants text here. Text pasted into the frame or put in the panel goes onto the
// remote clipboard. UTF-8 text up to 1 MiB.
import { clipboardLimit, clipboardWord, tooLargeNotice } from './vocabulary.js';

const freshLabel = 'Clipboard: text copied on the remote computer';

export class RemoteClipboard {
  #send;
  #button;
  #panel;
  #text;
  #note;
  #copy;
  #onAvailable;
  #copiedThere = null; // the remote's text, until this computer gets it or the viewer puts theirs

  // `send` takes a message for the host; `onAvailable` runs once the host offers the clipboard.
  constructor({ button, panel, text, note, put, copy }, { send, canvas, onAvailable }) {
    this.#send = send;
    this.#button = button;
    this.#panel = panel;
    this.#text = text;
    this.#note = note;
    this.#copy = copy;
    this.#onAvailable = onAvailable;
    button.addEventListener('click', () => this.#show(panel.hidden));
    put.addEventListener('click', () => {
      if (!this.put(text.value)) return; // the panel says why
      this.#show(false);
      canvas.focus();
    });
    copy.addEventListener('click', () => this.#copyHere());
  }

  // A message from the host about the clipboard: whether it is there, the remote's text, or why
  // text was refused. False for any other message.
  take(message) {
    const clipboard = message?.[clipboardWord];
    if (!clipboard) return false;
    if (clipboard.available && this.#button.hidden) {
      this.#button.hidden = false;
      this.#onAvailable(this);
    }
    if (typeof clipboard.text === 'string') this.#copied(clipboard.text);
    if (clipboard.refused) this.#tell(clipboard.refused);
    return true;
  }

  // Puts `text` on the remote clipboard; false when it is refused here.
  put(text) {
    if (new TextEncoder().encode(text).length > clipboardLimit) {
      this.#tell(tooLargeNotice);
      this.#show(true);
      return false;
    }
    this.#send({ type: clipboardWord, text });
    this.#text.value = text;
    this.#setCopiedThere(null);
    this.#tell('On the remote clipboard.');
    return true;
  }

  #copied(text) {
    this.#text.value = text;
    this.#setCopiedThere(text);
    this.#tell('Copied on the remote computer.');
    if (this.#panel.hidden) {
      this.#button.dataset.fresh = '';
      this.#button.setAttribute('aria-label', freshLabel);
    }
  }

  async #copyHere() {
    const text = this.#copiedThere;
    if (text === null) return;
    try {
      await navigator.clipboard.writeText(text);
      this.#tell('Copied on the remote computer, and here.');
    } catch {
      // No clipboard for this page (the browser's settings, or no focus): the text is there to copy.
      this.#text.select();
      this.#tell('This browser did not let the page write its clipboard: the text is selected, to copy with Ctrl+C.');
    }
  }

  #setCopiedThere(text) {
    this.#copiedThere = text;
    this.#copy.hidden = text === null;
  }

  #tell(note) {
    this.#note.textContent = note;
  }

  #show(open) {
    this.#panel.hidden = !open;
    this.#button.setAttribute('aria-expanded', String(open));
    if (open) {
      delete this.#button.dataset.fresh;
      this.#button.removeAttribute('aria-label');
    }
  }
}
