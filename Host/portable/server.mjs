// Serves the viewer's page and its WebSocket to whoever passes the access checks: the HTTP(S)
// server, its limits on connections, and the way in for each viewer (page-files.mjs answers the
// page, watchers.mjs lets viewers in, viewer-session.mjs sends them frames and messages,
// viewer-messages.mjs does what they ask).
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { isIP } from 'node:net';
import { WebSocketServer } from 'ws';
import { Access, isLoopback } from './access.mjs';
import { Admission } from './admission.mjs';
import { commonHeaders, PageFiles, pathnameOf } from './page-files.mjs';
import { serverTlsOptions } from './tls.mjs';
import { viewerMessageLimit, viewerMessages } from './viewer-messages.mjs';
import { Watchers } from './watchers.mjs';
import { WebSocketTransport } from './websocket-transport.mjs';
import { clipboardMessageLimit, controlAccess, hostStoppedCode } from './viewer/vocabulary.js';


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
  const pages = new PageFiles(viewerFolder);
  const watchers = new Watchers({
    supervisor,
    clipboard,
    maxViewers,
    controlShared: secrets[controlAccess] !== null,
    received: viewerMessages({ supervisor, clipboard }),
    log,
  });
  const connections = new Set(); // every open connection, to be cut off on the way out
  const beat = setInterval(() => watchers.checkAlive(), heartbeat).unref();
  const sockets = new WebSocketServer({
    noServer: true,
    maxPayload: clipboard ? clipboardMessageLimit : viewerMessageLimit,
    perMessageDeflate: false,
  });
  // What a request's address gives access to, through a Host header that names this host; or null.
  const entryOf = (request) =>
    access.hostAllowed(request.headers.host) ? access.entry(pathnameOf(request.url)) : null;

  const options = {
    headersTimeout: connectionTimeouts.headers,
    requestTimeout: connectionTimeouts.request,
    keepAliveTimeout: connectionTimeouts.idle,
    connectionsCheckingInterval: 500,
    ...(tls && { ...serverTlsOptions, cert: tls.cert, key: tls.key, handshakeTimeout: connectionTimeouts.handshake }),
  };
  const onRequest = (request, response) => {
    admission.settled(request.socket);
    pages.answer(request, response, entryOf(request));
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
    const entry = entryOf(request);
    if (entry?.rest !== '/ws' || !access.originAllowed(request.headers.origin, request.headers.host)) {
      socket.end(refusal);
      return;
    }
    const peer = peerOf(request, publicUrl !== null);
    sockets.handleUpgrade(request, socket, head, (socket) =>
      watchers.arrive(new WebSocketTransport(socket), entry.access, peer),
    );
  });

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
    heldPointers: () => watchers.heldPointers(),
    broadcastState: (state) => watchers.tellAll(state),
    // Told only to the viewers who may control: the remote clipboard's text, or why not.
    broadcastClipboard: (message) => watchers.clipboardAll(message),
    // `frame` is a RelayedFrame.
    broadcastFrame: (frame) => watchers.frameAll(frame),
    // Viewers are told, then whatever is still open after a moment is cut off: a viewer that
    // stopped reading never holds up the end.
    close() {
      clearInterval(beat);
      watchers.closeAll(hostStoppedCode, 'The host stopped');
      server.closeAllConnections();
      const closed = new Promise((resolve) => server.close(() => resolve()));
      setTimeout(() => {
        watchers.terminateAll();
        for (const socket of connections) socket.destroy();
      }, closeGrace).unref();
      return closed;
    },
  };
}
