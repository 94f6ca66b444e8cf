// The remote computer's clipboard for the viewers who may control it: the clipboard helper (a
// program of the product beside the agent, whose channel it leaves as it is) runs while such a
// viewer watches. Text copied on the remote comes from it as it is copied; a viewer's text goes to
// it and is served on the remote from then on. UTF-8 text up to 1 MiB; larger is refused with a
// message.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export const clipboardLimit = 1 << 20; // bytes of UTF-8
// A clipboard message from a viewer: its text escaped as JSON takes at most six bytes a byte.
export const clipboardMessageLimit = clipboardLimit * 6 + 64;
export const clipboardWord = 'clipboard';

const lingering = 3000; // ms the helper outlives the last viewer, as the agent does
const restartPause = 1000; // ms after a helper that ended on its own
const cannotReach = 2; // the helper's status when the display has no clipboard to give

export const tooLargeNotice = 'The text is larger than 1 MiB; the clipboard takes up to 1 MiB of text.';

export class ClipboardBridge {
  #helperPath;
  #onChange;
  #child = null;
  #viewers = 0;
  #lingerTimer = null;
  #restartTimer = null;
  #unavailable = false;
  #latest = null; // the last message about the remote clipboard

  // `onChange` gets each message for the viewers: { text } copied on the remote, { refused }.
  constructor({ helperPath, onChange }) {
    this.#helperPath = helperPath;
    this.#onChange = onChange;
  }

  get available() {
    return !this.#unavailable;
  }

  // What a viewer who joins now is told first: the remote's latest text, if any.
  get latest() {
    return this.#latest;
  }

  viewerJoined() {
    this.#viewers += 1;
    clearTimeout(this.#lingerTimer);
    this.#lingerTimer = null;
    if (!this.#child && !this.#restartTimer && !this.#unavailable) this.#start();
  }

  viewerLeft() {
    this.#viewers -= 1;
    if (this.#viewers > 0) return;
    this.#lingerTimer = setTimeout(() => this.stop(), lingering);
  }

  // Puts `text` on the remote clipboard; the notice of why not, or null.
  put(text) {
    if (typeof text !== 'string') return null;
    if (Buffer.byteLength(text) > clipboardLimit) return tooLargeNotice;
    if (!this.#child) return 'The remote clipboard is not there just now.';
    this.#latest = { text };
    this.#child.stdin.write(JSON.stringify({ text }) + '\n');
    return null;
  }

  stop() {
    clearTimeout(this.#lingerTimer);
    clearTimeout(this.#restartTimer);
    this.#lingerTimer = this.#restartTimer = null;
    const child = this.#child;
    this.#child = null;
    child?.stdin.end();
  }

  #start() {
    const child = spawn(this.#helperPath, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    this.#child = child;
    child.stdin.on('error', () => {});
    // A helper that cannot start (none beside the agent) is not tried again.
    child.on('error', () => (this.#unavailable = true));
    createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (line) => this.#heard(line));
    child.on('close', (status) => {
      if (this.#child !== child) return; // stopped on purpose
      this.#child = null;
      if (status === cannotReach || this.#unavailable) {
        this.#unavailable = true;
        return;
      }
      if (this.#viewers > 0) {
        this.#restartTimer = setTimeout(() => {
          this.#restartTimer = null;
          if (this.#viewers > 0) this.#start();
        }, restartPause);
      }
    });
  }

  #heard(line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (typeof message?.text === 'string') {
      this.#latest = { text: message.text };
      this.#onChange(this.#latest);
    } else if (message?.tooLarge) {
      this.#onChange({ refused: 'Text copied on the remote computer is larger than 1 MiB; it was not copied here.' });
    }
  }
}
