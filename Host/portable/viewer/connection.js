// The page's WebSocket to the host: opened again after every close, with a pause that doubles up
// to a bound and starts over once a connection opens. A connection refused because enough watch
// already waits for the person to try again; one whose address the host no longer knows (a host
// started anew makes new secrets) is not tried again at all.
import { hostStoppedCode, viewerLimitCode } from './vocabulary.js';

const firstReconnectPause = 500; // milliseconds
const longestReconnectPause = 10_000;
const millisecondsPerSecond = 1000;
const forbidden = 403;

// The socket's address: "ws" beside the page, over TLS when the page is.
export function socketAddressOf(pageLocation) {
  const address = new URL('ws', pageLocation.href);
  address.protocol = pageLocation.protocol === 'https:' ? 'wss:' : 'ws:';
  return address;
}

// Whether the page's own address still opens the page: false once the host answers it with
// "forbidden"; true when it does not answer at all (it may be starting again).
async function addressStillValid(pageAddress) {
  try {
    const response = await fetch(pageAddress, { method: 'HEAD', cache: 'no-store' });
    return response.status !== forbidden;
  } catch {
    return true;
  }
}

export class Connection {
  #address;
  #pageAddress;
  #status;
  #onMessage;
  #onFrame;
  #socket = null;
  #reconnectPause = firstReconnectPause;
  #refused = false;

  // `status` shows how the connection stands; `onMessage` gets each message the host tells,
  // `onFrame` each binary message as a Uint8Array.
  constructor(address, pageAddress, { status, onMessage, onFrame }) {
    this.#address = address;
    this.#pageAddress = pageAddress;
    this.#status = status;
    this.#onMessage = onMessage;
    this.#onFrame = onFrame;
  }

  connect() {
    this.#refused = false;
    const socket = new WebSocket(this.#address);
    this.#socket = socket;
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      this.#reconnectPause = firstReconnectPause;
      this.#status.showConnection('Connected', 'wait');
    };
    socket.onmessage = (event) => {
      if (typeof event.data === 'string') this.#onMessage(JSON.parse(event.data));
      else this.#onFrame(new Uint8Array(event.data));
    };
    socket.onclose = (event) => this.#closed(event);
  }

  async #closed({ code }) {
    if (code === viewerLimitCode) {
      this.#refused = true;
      return; // the host said why, in its last message
    }
    if (!(await addressStillValid(this.#pageAddress))) {
      this.#status.showAddressGone();
      return;
    }
    const pause = this.#reconnectPause;
    const seconds = Math.round(pause / millisecondsPerSecond);
    const why = code === hostStoppedCode ? 'The host stopped sharing' : 'Disconnected';
    this.#status.showConnection(`${why}, connecting again${seconds ? ` in ${seconds} s` : ''}…`, 'fail');
    setTimeout(() => this.connect(), pause);
    this.#reconnectPause = Math.min(pause * 2, longestReconnectPause);
  }

  // "Try again" after a refusal connects again; false when there was none to try again after.
  tryAgain() {
    if (!this.#refused) return false;
    this.connect();
    return true;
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
