// The page's WebSocket to the host: opened again after every close, with a pause that doubles up
// to a bound and starts over once a connection opens.
const firstReconnectPause = 500; // milliseconds
const longestReconnectPause = 10_000;
const millisecondsPerSecond = 1000;

// The socket's address: "ws" beside the page, over TLS when the page is.
export function socketAddressOf(pageLocation) {
  const address = new URL('ws', pageLocation.href);
  address.protocol = pageLocation.protocol === 'https:' ? 'wss:' : 'ws:';
  return address;
}

export class Connection {
  #address;
  #status;
  #onState;
  #onFrame;
  #socket = null;
  #reconnectPause = firstReconnectPause;

  // `status` shows how the connection stands; `onState` gets each state the host tells, `onFrame`
  // each binary message as a Uint8Array.
  constructor(address, { status, onState, onFrame }) {
    this.#address = address;
    this.#status = status;
    this.#onState = onState;
    this.#onFrame = onFrame;
  }

  connect() {
    const socket = new WebSocket(this.#address);
    this.#socket = socket;
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      this.#reconnectPause = firstReconnectPause;
      this.#status.showConnection('Connected', 'wait');
    };
    socket.onmessage = (event) => {
      if (typeof event.data === 'string') this.#onState(JSON.parse(event.data));
      else this.#onFrame(new Uint8Array(event.data));
    };
    socket.onclose = () => {
      const pause = this.#reconnectPause;
      const seconds = Math.round(pause / millisecondsPerSecond);
      this.#status.showConnection(
        `Disconnected, connecting again${seconds ? ` in ${seconds} s` : ''}…`,
        'fail',
      );
      setTimeout(() => this.connect(), pause);
      this.#reconnectPause = Math.min(pause * 2, longestReconnectPause);
    };
  }

  // Closes the connection; it is opened again as after any close.
  reconnect() {
    this.#socket?.close();
  }

  // Sends a message to the host; dropped while there is no open connection.
  send(message) {
    if (this.#socket?.readyState === WebSocket.OPEN) this.#socket.send(JSON.stringify(message));
  }
}
