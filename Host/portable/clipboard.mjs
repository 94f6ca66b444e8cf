// The remote computer's clipboard for the viewers who may control it: the clipboard helper (a
// program of the product beside the agent, whose channel it leaves as it is) runs while such a
// viewer watches, and is started again, after a growing pause, whenever it ends (its display gone,
// say), or at once when the agent starts again. Text copied on the remote comes from it as it is
// copied; a viewer's text goes to it and is served on the remote from then on. UTF-8 text up to
// 1 MiB; larger is refused with a message. A clipboard is last-writer-wins: to the helper and to
// each viewer one text is in flight, and only the newest waits.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { RestartPause, Watching } from './child-lifecycle.mjs';
import { NewestOnly } from './newest-only.mjs';
import { clipboardLimit, tooLargeNotice } from './viewer/vocabulary.js';


export const absentNotice = 'The remote clipboard is not there just now.';

// What one viewer is told of the clipboard: one message in flight, those that come meanwhile
// merged into one that waits, the newest's fields winning. `send(message, done)` sends one.
export function clipboardOutbox(send) {
  return new NewestOnly(send, (waiting, newest) => ({ ...waiting, ...newest }));
}

export class ClipboardBridge {
  #helperPath;
  #onChange;
  #run = null; // { child, input: NewestOnly, readySince }
  #watching = new Watching(() => this.stop());
  #restartTimer = null;
  #restartPause = new RestartPause();
  #missing = false; // no helper beside the agent: not tried again
  #reached = false; // a helper has held the display's clipboard
  #latest = null; // the last message about the remote clipboard

  // `onChange` gets each message for the viewers: { available } once the clipboard is there,
  // { text } copied on the remote, { refused }.
  constructor({ helperPath, onChange }) {
    this.#helperPath = helperPath;
    this.#onChange = onChange;
  }

  get available() {
    return this.#reached && !this.#missing;
  }

  // What a viewer who joins now is told first: the remote's latest text, if any.
  get latest() {
    return this.#latest;
  }

  viewerJoined() {
    this.#watching.joined();
    if (!this.#run && !this.#restartTimer && !this.#missing) this.#start();
  }

  viewerLeft() {
    this.#watching.left();
  }

  // The agent has started: its display is there, so a helper that waits out a pause starts now.
  agentStarted() {
    if (this.#run || this.#missing || this.#watching.count === 0) return;
    clearTimeout(this.#restartTimer);
    this.#restartTimer = null;
    this.#start();
  }

  // Puts `text` on the remote clipboard; the notice of why not, or null.
  put(text) {
    if (typeof text !== 'string') return null;
    if (Buffer.byteLength(text) > clipboardLimit) return tooLargeNotice;
    if (!this.#run) return absentNotice;
    this.#latest = { text };
    this.#run.input.offer(text);
    return null;
  }

  // Nothing waits for the helper to end, unlike the agent: it ends with its input and holds
  // nothing on the remote that must be let go first, as the agent's held buttons must.
  stop() {
    this.#watching.cancel();
    clearTimeout(this.#restartTimer);
    this.#restartTimer = null;
    const run = this.#run;
    this.#run = null;
    run?.child.stdin.end();
  }

  #start() {
    const child = spawn(this.#helperPath, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    const write = (text, done) => child.stdin.write(JSON.stringify({ text }) + '\n', done);
    const run = { child, input: new NewestOnly(write), readySince: 0 };
    this.#run = run;
    child.stdin.on('error', () => {});
    // A helper that cannot start (none beside the agent) is not tried again.
    child.on('error', () => (this.#missing = true));
    createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (line) => this.#heard(run, line));
    child.on('close', () => this.#ended(run));
  }

  // Its restarts wait from its end, where the agent's wait from its last start: no viewer asks
  // for the helper again, and when it ended with its display, the agent's start says the display
  // is back (agentStarted). A restart under way is left to run out, starting nothing if every
  // viewer has gone by then.
  #ended(run) {
    if (this.#run !== run) return; // stopped on purpose
    this.#run = null;
    if (this.#missing) return;
    this.#restartPause.runEnded(run.readySince);
    if (this.#watching.count === 0) return;
    const pause = this.#restartPause.take();
    this.#restartTimer = setTimeout(() => {
      this.#restartTimer = null;
      if (this.#watching.count > 0) this.#start();
    }, pause);
  }

  #heard(run, line) {
    if (run !== this.#run) return;
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message?.ready === true) {
      run.readySince = performance.now();
      if (!this.#reached) {
        this.#reached = true;
        this.#onChange({ available: true });
      }
    } else if (typeof message?.text === 'string') {
      this.#latest = { text: message.text };
      this.#onChange(this.#latest);
    } else if (message?.tooLarge) {
      this.#onChange({ refused: 'Text copied on the remote computer is larger than 1 MiB; it was not copied here.' });
    }
  }
}
