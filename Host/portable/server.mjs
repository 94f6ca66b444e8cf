// Serves the viewer's page and its WebSocket to whoever passes the access checks, sends every
// viewer the latest frame it can take, as what changed since the frame it holds, and hands the
// viewers' commands to the agent.
import { createServer } from 'node:http';
import { readFileSync, readdirSync } from 'node:fs';
import { extname, join } from 'node:path';
import { WebSocketServer } from 'ws';
import { Access } from './access.mjs';
import { commandOf } from './commands.mjs';
import { pointerCommand } from './viewer/vocabulary.js';

// The longest message a viewer may send; a longer one ends its connection.
export const viewerMessageLimit = 4096;

const pageFile = 'index.html';
const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
};

// A page that controls a computer: no framing by other sites, nothing loaded from elsewhere.
const pageHeaders = {
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; " +
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
  'X-Frame-Options': 'DENY',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cache-Control': 'no-store',
};

const refusal = 'HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n';

// The viewer's folder, read once: the page at "/", and its style sheets and modules by name.
function loadViewer(folder) {
  const files = new Map();
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const type = contentTypes[extname(entry.name)];
    if (!entry.isFile() || !type) continue;
    const path = entry.name === pageFile ? '/' : `/${entry.name}`;
    files.set(path, { body: readFileSync(join(folder, entry.name)), type });
  }
  return files;
}

function pathnameOf(url) {
  try {
    return new URL(url, 'http://host.invalid').pathname;
  } catch {
    return null;
  }
}

// One viewer's connection: at most one frame in flight and one waiting, the newest; each sent as
// what differs from the frame sent before it, which the viewer holds by then.
class Viewer {
  buttons = 0;
  x = 0;
  y = 0;
  #socket;
  #sending = false;
  #waiting = null;
  #held = null; // the frame sent last
  #answered = true;
  #paused = false;

  constructor(socket) {
    this.#socket = socket;
    socket.on('pong', () => (this.#answered = true));
  }

  // A viewer whose network vanished sends no close and answers no ping: it is let go like one
  // that closed, so that no button it holds stays down.
  checkAlive() {
    if (this.#paused) return; // its answer waits unread behind its commands
    if (!this.#answered) {
      this.#socket.terminate();
      return;
    }
    this.#answered = false;
    this.#socket.ping();
  }

  tell(message) {
    this.#socket.send(JSON.stringify(message));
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
    this.#socket.send(message, { binary: true }, () => {
      this.#sending = false;
      const next = this.#waiting;
      this.#waiting = null;
      if (next && this.#socket.readyState === this.#socket.OPEN) this.frame(next);
    });
  }

  // Reads nothing more from this viewer until the agent has taken in what it was sent.
  waitFor(room) {
    this.#paused = true;
    this.#socket.pause();
    room.then(() => {
      this.#paused = false;
      this.#answered = true;
      this.#socket.resume();
    });
  }

  close(code, reason) {
    this.#socket.close(code, reason);
  }
}

export function startViewerServer({ address, port, viewerFolder, secret, supervisor, heartbeat = 20_000 }) {
  let access = null; // made once the port is known
  const files = loadViewer(viewerFolder);
  const viewers = new Set();
  const beat = setInterval(() => {
    for (const viewer of viewers) viewer.checkAlive();
  }, heartbeat).unref();
  const sockets = new WebSocketServer({
    noServer: true,
    maxPayload: viewerMessageLimit,
    perMessageDeflate: false,
  });

  const server = createServer((request, response) => {
    const rest = access.hostAllowed(request.headers.host)
      ? access.pathWithin(pathnameOf(request.url) ?? '')
      : null;
    if (rest === null) {
      response.writeHead(403, { 'Content-Length': 0 }).end();
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD', 'Content-Length': 0 }).end();
      return;
    }
    if (rest === '') {
      // The page's files are found relative to the folder that the secret names.
      const segment = pathnameOf(request.url).split('/')[1];
      response.writeHead(308, { Location: `${segment}/`, 'Content-Length': 0 }).end();
      return;
    }
    const file = files.get(rest);
    if (!file) {
      response.writeHead(404, { 'Content-Length': 0 }).end();
      return;
    }
    response.writeHead(200, {
      ...pageHeaders,
      'Content-Type': file.type,
      'Content-Length': file.body.length,
    });
    response.end(request.method === 'HEAD' ? undefined : file.body);
  });

  server.on('upgrade', (request, socket, head) => {
    socket.on('error', () => socket.destroy());
    const host = request.headers.host;
    const allowed =
      access.hostAllowed(host) &&
      access.pathWithin(pathnameOf(request.url) ?? '') === '/ws' &&
      access.originAllowed(request.headers.origin, host);
    if (!allowed) {
      socket.end(refusal);
      return;
    }
    sockets.handleUpgrade(request, socket, head, (socket) => welcome(socket));
  });

  function welcome(socket) {
    const viewer = new Viewer(socket);
    viewers.add(viewer);
    viewer.tell(supervisor.state);
    if (supervisor.lastFrame) viewer.frame(supervisor.lastFrame);
    supervisor.viewerJoined();
    socket.on('message', (data, isBinary) => {
      if (!isBinary) received(viewer, data);
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      viewers.delete(viewer);
      // A viewer that leaves with a button down must not leave it held on the remote.
      if (viewer.buttons !== 0) {
        supervisor.send({ type: pointerCommand, x: viewer.x, y: viewer.y, buttons: 0 });
      }
      supervisor.viewerLeft();
    });
  }

  function received(viewer, data) {
    let message;
    try {
      message = JSON.parse(data.toString('utf8'));
    } catch {
      return;
    }
    if (message?.type === 'retry') {
      supervisor.retry();
      return;
    }
    const command = commandOf(message);
    if (!command) return;
    if (command.type === pointerCommand) {
      Object.assign(viewer, { buttons: command.buttons, x: command.x, y: command.y });
    }
    if (!supervisor.send(command)) viewer.waitFor(supervisor.room());
  }

  return {
    server,
    addressFor: (host, port) => `http://${host}:${port}/${secret}/`,
    listen: () =>
      new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, address, () => {
          const listening = server.address().port;
          access = new Access(secret, address, listening);
          resolve(listening);
        });
      }),
    broadcastState(state) {
      for (const viewer of viewers) viewer.tell(state);
    },
    // `frame` is a RelayedFrame.
    broadcastFrame(frame) {
      for (const viewer of viewers) viewer.frame(frame);
    },
    close() {
      clearInterval(beat);
      for (const viewer of viewers) viewer.close(1001, 'The host stopped');
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
