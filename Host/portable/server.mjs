// Serves the viewer's page and its WebSocket to whoever passes the access checks, sends every
// viewer the latest frame it can take, as what changed since the frame it holds, and hands the
// commands of viewers who have control to the agent. Says on standard output who comes and goes.
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { readFileSync, readdirSync } from 'node:fs';
import { isIP } from 'node:net';
import { extname, join } from 'node:path';
import { WebSocketServer } from 'ws';
import { Access, controlAccess, isLoopback } from './access.mjs';
import { Admission, mayWatch } from './admission.mjs';
import { clipboardMessageLimit, clipboardOutbox, clipboardWord } from './clipboard.mjs';
import { commandOf } from './commands.mjs';
import { serverTlsOptions } from './tls.mjs';
import { hostStoppedCode, viewerLimitCode } from './viewer/watching.js';
import { pointerCommand } from './viewer/vocabulary.js';

// The longest message a viewer may send; a longer one ends its connection. Only a clipboard
// message may be longer, up to clipboardMessageLimit.
export const viewerMessageLimit = 4096;
const clipboardMessageStart = Buffer.from(`{"type":"${clipboardWord}",`);

// A connection gets this long for its TLS handshake and its request's headers, and stays this
// long idle between requests: one without the secret, or idle, is not held for longer.
export const connectionTimeouts = { handshake: 5_000, headers: 5_000, request: 10_000, idle: 5_000 };
// Open connections at once beyond the viewers themselves: page loads, and nothing more.
const spareConnections = 32;
// Connections from one address that have not sent a request yet: a browser's page load, a few
// viewers behind one NAT; one peer's more close its own oldest.
const pendingPerPeer = 16;
// On the way out: how long viewers get to take their close before they are cut off.
const closeGrace = 300;

const pageFile = 'index.html';
const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
};

// On every answer: a secret in an address is neither kept in a cache nor sent on as a referrer.
const commonHeaders = { 'Cache-Control': 'no-store', 'Referrer-Policy': 'no-referrer' };

// A page that controls a computer: no framing by other sites, nothing loaded from elsewhere, no
// window of another site that holds a handle on it.
const pageHeaders = {
  ...commonHeaders,
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; " +
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
  'X-Frame-Options': 'DENY',
  'X-Content-Type-Options': 'nosniff',
  'Cross-Origin-Opener-Policy': 'same-origin',
};

const refusal =
  'HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n' +
  Object.entries(commonHeaders).map(([name, value]) => `${name}: ${value}\r\n`).join('') + '\r\n';

// The peer as the arrive and leave lines name it: its address, and behind a proxy on this machine,
// the address the proxy says it forwards for (shown as told; never trusted for access).
function peerOf(request, behindProxy) {
  const peer = (request.socket.remoteAddress ?? 'unknown').replace(/^::ffff:/, '');
  const forwarded = request.headers['x-forwarded-for'];
  if (!behindProxy || !isLoopback(peer) || typeof forwarded !== 'string') return peer;
  const last = forwarded.split(',').at(-1).trim();
  return /^[0-9A-Fa-f.:]{2,45}$/.test(last) ? `${peer} for ${last}` : peer;
}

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

// While a viewer holds a button it is asked this often whether it is still there, and let go once
// it has said nothing for `heldSilence`: a button is not left down for a whole heartbeat.
const heldChecks = { interval: 1_000, heldSilence: 3_000 };
let pointerCount = 0; // orders viewers' pointer commands across viewers

// One viewer's connection: at most one frame in flight and one waiting, the newest; each sent as
// what differs from the frame sent before it, which the viewer holds by then.
class Viewer {
  buttons = 0;
  x = 0;
  y = 0;
  pointedAt = 0; // when, in pointerCount, its last pointer command came
  access;
  peer;
  #socket;
  #sending = false;
  #waiting = null;
  #held = null; // the frame sent last
  #answered = true;
  #paused = false;
  #heardAt = 0; // performance.now() of its last message or answer
  #heldCheck = null;
  #clipboard = clipboardOutbox((message, done) =>
    this.#socket.send(JSON.stringify({ [clipboardWord]: message }), done),
  );

  constructor(socket, access, peer) {
    this.#socket = socket;
    this.access = access;
    this.peer = peer;
    socket.on('pong', () => this.#heard());
    socket.on('message', () => this.#heard());
    socket.once('close', () => this.#stopHeldCheck());
  }

  // Whether this viewer may work the remote computer; the clipboard, both ways, is only for
  // those who may.
  get mayControl() {
    return this.access === controlAccess;
  }

  get pointer() {
    return { type: pointerCommand, x: this.x, y: this.y, buttons: this.buttons };
  }

  pointed({ x, y, buttons }) {
    Object.assign(this, { x, y, buttons, pointedAt: ++pointerCount });
    if (buttons === 0) this.#stopHeldCheck();
    else this.#heldCheck ??= setInterval(() => this.#checkHeld(), heldChecks.interval);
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
      this.#heard();
      this.#socket.resume();
    });
  }

  close(code, reason) {
    this.#socket.close(code, reason);
  }

  terminate() {
    this.#socket.terminate();
  }

  #heard() {
    this.#answered = true;
    this.#heardAt = performance.now();
  }

  #checkHeld() {
    if (this.#paused) return; // its answer waits unread behind its commands
    if (performance.now() - this.#heardAt > heldChecks.heldSilence) {
      this.#socket.terminate();
      return;
    }
    this.#socket.ping();
  }

  #stopHeldCheck() {
    clearInterval(this.#heldCheck);
    this.#heldCheck = null;
  }
}

// `secrets` as makeSecrets gives them; `tls` ({ cert, key }) serves https, which a listener on any
// address but loopback must; `log` takes the arrive and leave lines; `clipboard`, when given, is
// shared with the viewers who may control.
export function startViewerServer({
  address,
  port,
  viewerFolder,
  secrets,
  supervisor,
  clipboard = null,
  tls = null,
  publicUrl = null,
  maxViewers = 8,
  heartbeat = 20_000,
  log = (line) => process.stdout.write(line + '\n'),
}) {
  const cleartextRefusal = (listened) => new Error(`${address} is not loopback${listened ? ` (it is ${listened})` : ''}: it is served over TLS only`);
  if (!tls && isIP(address) && !isLoopback(address)) throw cleartextRefusal();
  let access = null; // made once the port is known
  const controlShared = secrets[controlAccess] !== null;
  const files = loadViewer(viewerFolder);
  const viewers = new Set();
  const connections = new Set(); // every open connection, to be cut off on the way out
  const beat = setInterval(() => {
    for (const viewer of viewers) viewer.checkAlive();
  }, heartbeat).unref();
  const sockets = new WebSocketServer({
    noServer: true,
    maxPayload: clipboard ? clipboardMessageLimit : viewerMessageLimit,
    perMessageDeflate: false,
  });

  const options = {
    headersTimeout: connectionTimeouts.headers,
    requestTimeout: connectionTimeouts.request,
    keepAliveTimeout: connectionTimeouts.idle,
    connectionsCheckingInterval: 500,
    ...(tls && { ...serverTlsOptions, cert: tls.cert, key: tls.key, handshakeTimeout: connectionTimeouts.handshake }),
  };
  const onRequest = (request, response) => {
    admission.settled(request.socket);
    const entry = access.hostAllowed(request.headers.host) ? access.entry(pathnameOf(request.url)) : null;
    if (entry === null) {
      // Nothing more is read from whoever asked without the secret.
      response.writeHead(403, { ...commonHeaders, 'Content-Length': 0, Connection: 'close' }).end();
      return;
    }
    const { rest } = entry;
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { ...commonHeaders, Allow: 'GET, HEAD', 'Content-Length': 0 }).end();
      return;
    }
    if (rest === '') {
      // The page's files are found relative to the folder that the secret names: the same
      // address with a slash, under whatever prefix it has.
      const secret = pathnameOf(request.url).split('/').at(-1);
      response.writeHead(308, { ...commonHeaders, Location: `${secret}/`, 'Content-Length': 0 }).end();
      return;
    }
    const file = files.get(rest);
    if (!file) {
      response.writeHead(404, { ...commonHeaders, 'Content-Length': 0 }).end();
      return;
    }
    response.writeHead(200, {
      ...pageHeaders,
      'Content-Type': file.type,
      'Content-Length': file.body.length,
    });
    response.end(request.method === 'HEAD' ? undefined : file.body);
  };
  const server = tls ? createHttpsServer(options, onRequest) : createHttpServer(options, onRequest);
  const admission = new Admission({ limit: maxViewers + spareConnections, perPeer: pendingPerPeer });
  // A connection that is neither busy nor a viewer's is closed this long after its last byte.
  server.timeout = connectionTimeouts.request;
  server.on('connection', (socket) => {
    admission.admit(socket);
    connections.add(socket);
    socket.once('close', () => connections.delete(socket));
  });
  server.on('tlsClientError', (error, socket) => socket.destroy());

  server.on('upgrade', (request, socket, head) => {
    admission.settled(socket);
    socket.on('error', () => socket.destroy());
    const host = request.headers.host;
    const entry = access.hostAllowed(host) ? access.entry(pathnameOf(request.url)) : null;
    if (entry?.rest !== '/ws' || !access.originAllowed(request.headers.origin, host)) {
      socket.end(refusal);
      return;
    }
    const peer = peerOf(request, publicUrl !== null);
    sockets.handleUpgrade(request, socket, head, (socket) => {
      if (mayWatch(entry.access, viewers, { maxViewers, controlShared })) welcome(socket, entry.access, peer);
      else refuse(socket, entry.access, peer);
    });
  });

  // One line for each viewer that comes, goes or is turned away; never a secret.
  const accessName = (kind) => (kind === controlAccess ? 'control' : 'view only');
  const say = (what, peer, kind, after) =>
    log(`${new Date().toISOString()} viewer ${what} from ${peer} (${accessName(kind)})${after}`);

  // Every viewer learns how many watch, and whether it has control.
  function tellWatching() {
    for (const viewer of viewers) viewer.tell({ watching: viewers.size, access: viewer.access });
  }

  function refuse(socket, kind, peer) {
    // Refused with places free: the last one is kept for control, and the others are taken.
    const kept = viewers.size < maxViewers;
    say('refused', peer, kind, `: ${viewers.size} watching, ${kept ? 'the last place kept for control' : 'the most allowed'}`);
    socket.on('error', () => {});
    socket.send(JSON.stringify({ refused: 'full', maxViewers: kept ? maxViewers - 1 : maxViewers }));
    socket.close(viewerLimitCode, 'Too many viewers');
  }

  function welcome(socket, kind, peer) {
    const viewer = new Viewer(socket, kind, peer);
    viewers.add(viewer);
    say('arrived', peer, kind, `, ${viewers.size} watching`);
    tellWatching();
    viewer.tell(supervisor.state);
    if (supervisor.lastFrame) viewer.frame(supervisor.lastFrame);
    supervisor.viewerJoined();
    const clipboardShared = clipboard !== null && viewer.mayControl;
    if (clipboardShared) {
      clipboard.viewerJoined();
      if (clipboard.available) viewer.clipboard({ available: true, ...clipboard.latest });
    }
    socket.on('message', (data, isBinary) => {
      if (data.length > viewerMessageLimit && !(clipboardShared && data.subarray(0, clipboardMessageStart.length).equals(clipboardMessageStart))) {
        socket.close(1009, 'Message too big');
        return;
      }
      if (!isBinary) received(viewer, data);
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      viewers.delete(viewer);
      say('left', viewer.peer, viewer.access, `, ${viewers.size} watching`);
      tellWatching();
      if (clipboardShared) clipboard.viewerLeft();
      // A viewer that leaves with a button down must not leave it held on the remote.
      if (viewer.buttons !== 0) supervisor.send({ ...viewer.pointer, buttons: 0 });
      supervisor.viewerLeft();
    });
  }

  function received(viewer, data) {
    // A view-only viewer's page sends nothing; whatever comes from it anyway is dropped unread.
    if (viewer.access !== controlAccess) return;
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
    if (message?.type === clipboardWord) {
      if (!clipboard || !viewer.mayControl) return;
      const refused = clipboard.put(message.text);
      if (refused) viewer.clipboard({ refused });
      return;
    }
    const command = commandOf(message);
    if (!command) return;
    if (command.type === pointerCommand) viewer.pointed(command);
    if (!supervisor.send(command)) viewer.waitFor(supervisor.room());
  }

  return {
    server,
    // The address that gives `kind` of access, on `host` (as printed) or the public address.
    addressFor: (kind, host, port) => access.addressFor(kind, `${tls ? 'https' : 'http'}://${host}:${port}`),
    listen: () =>
      new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, address, () => {
          // Plain HTTP only where the address actually listened on is loopback, whatever the
          // name that led to it. Checked before anything is served.
          const bound = server.address();
          const loopback = isLoopback(bound.address);
          if (!tls && !loopback) {
            server.close();
            reject(cleartextRefusal(bound.address));
            return;
          }
          access = new Access({ secrets, address, port: bound.port, loopback, secure: tls !== null, publicUrl });
          // A connection that could not be accepted (no file left for it) is dropped; the host goes on.
          server.on('error', () => {});
          resolve(bound.port);
        });
      }),
    // A pointer command for each control viewer holding a button down, the latest last.
    heldPointers: () =>
      [...viewers]
        .filter((viewer) => viewer.mayControl && viewer.buttons !== 0)
        .sort((a, b) => a.pointedAt - b.pointedAt)
        .map((viewer) => viewer.pointer),
    broadcastState(state) {
      for (const viewer of viewers) viewer.tell(state);
    },
    // Told only to the viewers who may control: the remote clipboard's text, or why not.
    broadcastClipboard(message) {
      for (const viewer of viewers) if (viewer.mayControl) viewer.clipboard(message);
    },
    // `frame` is a RelayedFrame.
    broadcastFrame(frame) {
      for (const viewer of viewers) viewer.frame(frame);
    },
    // Viewers are told, then whatever is still open after a moment is cut off: a viewer that
    // stopped reading never holds up the end.
    close() {
      clearInterval(beat);
      for (const viewer of viewers) viewer.close(hostStoppedCode, 'The host stopped');
      server.closeAllConnections();
      const closed = new Promise((resolve) => server.close(() => resolve()));
      setTimeout(() => {
        for (const viewer of viewers) viewer.terminate();
        for (const socket of connections) socket.destroy();
      }, closeGrace).unref();
      return closed;
    },
  };
}
