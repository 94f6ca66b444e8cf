// One viewer's session: what it is sent (the host's messages, the clipboard, the newest frame it
// can take) and what it holds (its access, the pointer it last posted). It is written against a
// transport, so that any carrier of the same messages carries the same session; the WebSocket is
// one (websocket-transport.mjs). A transport has:
//   sendText(text, done?), sendBinary(bytes, done?): one message; `done` once it is written
//   open: whether messages still go
//   close(code, reason): ends it with one of the close codes; terminate(): cuts it off at once
//   onMessage(handler): handler(data, isBinary) for each message in, `data` a Buffer
//   onClose(handler): handler() once it has ended, however
//   pause(), resume(): reads no message between the two
//   checkAlive(): one heartbeat, ending a viewer that did not answer the last
//   checkOften(often): while `often`, ends a viewer as soon as it falls silent
import { clipboardOutbox } from './clipboard.mjs';
import { clipboardWord, controlAccess, pointerCommand } from './viewer/vocabulary.js';

let pointerCount = 0; // orders viewers' pointer commands across viewers

// At most one frame in flight and one waiting, the newest; each sent as what differs from the
// frame sent before it, which the viewer holds by then.
export class ViewerSession {
  buttons = 0;
  x = 0;
  y = 0;
  pointedAt = 0; // when, in pointerCount, its last pointer command came
  access;
  peer;
  #transport;
  #sending = false;
  #waiting = null;
  #held = null; // the frame sent last
  #clipboard = clipboardOutbox((message, done) =>
    this.#transport.sendText(JSON.stringify({ [clipboardWord]: message }), done),
  );

  // `access` is the kind its address gives; `peer` names it in the host's lines.
  constructor(transport, access, peer) {
    this.#transport = transport;
    this.access = access;
    this.peer = peer;
  }

  // Whether this viewer may work the remote computer; the clipboard, both ways, is only for
  // those who may.
  get mayControl() {
    return this.access === controlAccess;
  }

  get pointer() {
    return { type: pointerCommand, x: this.x, y: this.y, buttons: this.buttons };
  }

  // A viewer holding a button is checked often, so that one whose network vanished does not
  // leave it down for long.
  pointed({ x, y, buttons }) {
    Object.assign(this, { x, y, buttons, pointedAt: ++pointerCount });
    this.#transport.checkOften(buttons !== 0);
  }

  onMessage(handler) {
    this.#transport.onMessage(handler);
  }

  onClose(handler) {
    this.#transport.onClose(handler);
  }

  // A viewer whose network vanished sends no close: it is let go like one that closed, so that
  // no button it holds stays down.
  checkAlive() {
    this.#transport.checkAlive();
  }

  tell(message) {
    this.#transport.sendText(JSON.stringify(message));
  }

  // What this viewer is told of the remote clipboard: its text, or why not.
  clipboard(message) {
    this.#clipboard.offer(message);
  }

  // `frame` is a RelayedFrame.
  frame(frame) {
    if (this.#sending) {
      this.#waiting = frame;
      return;
    }
    this.#sending = true;
    const message = frame.messageFor(this.#held);
    this.#held = frame;
    this.#transport.sendBinary(message, () => {
      this.#sending = false;
      const next = this.#waiting;
      this.#waiting = null;
      if (next && this.#transport.open) this.frame(next);
    });
  }

  // Reads nothing more from this viewer until the agent has taken in what it was sent.
  waitFor(room) {
    this.#transport.pause();
    room.then(() => this.#transport.resume());
  }

  close(code, reason) {
    this.#transport.close(code, reason);
  }

  terminate() {
    this.#transport.terminate();
  }
}
