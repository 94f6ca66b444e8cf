// A viewer's WebSocket as the transport of its session (viewer-session.mjs says what a transport
// does). Keeps the viewer honest about being there: it answers pings, and one whose network
// vanished, which sends no close, is cut off like one that closed.

// While checked often (a button held) a viewer is asked this often whether it is still there, and
// cut off once it has said nothing for `silence`: a button is not left down for a whole heartbeat.
const oftenChecks = { interval: 1_000, silence: 3_000 };

export class WebSocketTransport {
  #socket;
  #answered = true;
  #paused = false;
  #heardAt = 0; // performance.now() of its last message or answer
  #oftenCheck = null;

  // `socket` is an open WebSocket of the ws package.
  constructor(socket) {
    this.#socket = socket;
    socket.on('pong', () => this.#heard());
    socket.on('message', () => this.#heard());
    socket.once('close', () => this.checkOften(false));
    socket.on('error', () => {});
  }

  get open() {
    return this.#socket.readyState === this.#socket.OPEN;
  }

  sendText(text, done) {
    this.#socket.send(text, done);
  }

  sendBinary(bytes, done) {
    this.#socket.send(bytes, { binary: true }, done);
  }

  close(code, reason) {
    this.#socket.close(code, reason);
  }

  terminate() {
    this.#socket.terminate();
  }

  onMessage(handler) {
    this.#socket.on('message', (data, isBinary) => handler(data, isBinary));
  }

  onClose(handler) {
    this.#socket.on('close', () => handler());
  }

  pause() {
    this.#paused = true;
    this.#socket.pause();
  }

  resume() {
    this.#paused = false;
    this.#heard();
    this.#socket.resume();
  }

  // One heartbeat: a viewer that did not answer the last one is cut off.
  checkAlive() {
    if (this.#paused) return; // its answer waits unread behind its commands
    if (!this.#answered) {
      this.#socket.terminate();
      return;
    }
    this.#answered = false;
    this.#socket.ping();
  }

  checkOften(often) {
    if (!often) {
      clearInterval(this.#oftenCheck);
      this.#oftenCheck = null;
    } else {
      this.#oftenCheck ??= setInterval(() => this.#checkSilence(), oftenChecks.interval);
    }
  }

  #heard() {
    this.#answered = true;
    this.#heardAt = performance.now();
  }

  #checkSilence() {
    if (this.#paused) return; // its answer waits unread behind its commands
    if (performance.now() - this.#heardAt > oftenChecks.silence) {
      this.#socket.terminate();
      return;
    }
    this.#socket.ping();
  }
}
