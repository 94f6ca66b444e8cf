// The remote clipboard, both ways, for a viewer who may control the remote computer (the host
// offers it to no one else). Text copied on the remote is written to this computer's clipboard
// where the page may, and is shown in the clipboard panel to copy from in any case; text pasted
// into the frame or put in the panel goes onto the remote clipboard. UTF-8 text up to 1 MiB.
const clipboardWord = 'clipboard';
const clipboardLimit = 1 << 20; // bytes of UTF-8, as the host allows
const tooLarge = 'The text is larger than 1 MiB; the clipboard takes up to 1 MiB of text.';

export class RemoteClipboard {
  #send;
  #button;
  #panel;
  #text;
  #note;
  #onAvailable;

  // `send` takes a message for the host; `onAvailable` runs once the host offers the clipboard.
  constructor({ button, panel, text, note, put }, { send, canvas, onAvailable }) {
    this.#send = send;
    this.#button = button;
    this.#panel = panel;
    this.#text = text;
    this.#note = note;
    this.#onAvailable = onAvailable;
    button.addEventListener('click', () => this.#show(panel.hidden));
    put.addEventListener('click', () => {
      if (!this.put(text.value)) return; // the panel says why
      this.#show(false);
      canvas.focus();
    });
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
      this.#tell(tooLarge);
      this.#show(true);
      return false;
    }
    this.#send({ type: clipboardWord, text });
    this.#text.value = text;
    this.#tell('On the remote clipboard.');
    return true;
  }

  #copied(text) {
    this.#text.value = text;
    this.#tell('Copied on the remote computer.');
    // Browsers let a page write the clipboard only while it has the focus, some only after a
    // gesture; the panel holds the text either way.
    navigator.clipboard?.writeText(text).then(
      () => this.#tell('Copied on the remote computer, and here.'),
      () => {},
    );
  }

  #tell(note) {
    this.#note.textContent = note;
  }

  #show(open) {
    this.#panel.hidden = !open;
    this.#button.setAttribute('aria-expanded', String(open));
  }
}
