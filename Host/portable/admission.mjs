// Who gets in when many come: connections, and viewers.
// A connection is pending until it has sent a request's headers (through its TLS handshake, over
// HTTPS): whoever holds no secret gets no further, so only pending connections are ever closed to
// make room. Those that sent nothing at all go first, the oldest first: a real browser sends its
// request (or its TLS hello) as soon as it connects, so the one that just came is closed only
// when it alone sent nothing.
import { controlAccess } from './viewer/vocabulary.js';

// The peer's address as the kernel gives it, without the IPv4-in-IPv6 form.
const peerAddressOf = (socket) => (socket.remoteAddress ?? '').replace(/^::ffff:/, '');

// A connection's key, the same for a TCP socket and the TLS socket made on it.
const keyOf = (socket) => `${socket.remoteAddress}|${socket.remotePort}`;

// The first of `entries` (oldest first) that sent nothing yet, or else the first.
function victimAmong(entries) {
  let first = null;
  for (const entry of entries) {
    if (entry.socket.bytesRead === 0) return entry;
    first ??= entry;
  }
  return first;
}

export class Admission {
  #limit;
  #perPeer;
  #open = 0;
  #pending = new Map(); // key -> { socket, peer }, the oldest first
  #pendingByPeer = new Map(); // peer -> Set of entries, the oldest first
  #arrived = []; // since room was last made

  // `limit`: open connections at once, all told; `perPeer`: pending connections from one address.
  constructor({ limit, perPeer }) {
    this.#limit = limit;
    this.#perPeer = perPeer;
  }

  // A TCP connection just accepted: counted, and room made for it if need be.
  admit(socket) {
    const peer = peerAddressOf(socket);
    if (!peer) {
      socket.destroy(); // gone before it was seen
      return;
    }
    this.#open++;
    const entry = { socket, peer, key: keyOf(socket) };
    this.#pending.set(entry.key, entry);
    const fromPeer = this.#pendingByPeer.get(peer) ?? new Set();
    fromPeer.add(entry);
    this.#pendingByPeer.set(peer, fromPeer);
    socket.once('close', () => this.#close(entry));
    this.#arrived.push(entry);
    if (this.#arrived.length === 1) {
      // Room is made once what came with this one has been read: the loop's next turn reads
      // what the new connections sent, and only then is it known which sent nothing.
      setImmediate(() => setImmediate(() => this.#makeRoom()));
    }
  }

  #makeRoom() {
    const peers = new Set(this.#arrived.map((entry) => entry.peer));
    this.#arrived = [];
    for (const peer of peers) {
      const fromPeer = this.#pendingByPeer.get(peer);
      while (fromPeer?.size > this.#perPeer) this.#close(victimAmong(fromPeer));
    }
    // A place held by a connection that sent a request is never taken; while those fill the
    // places, pending ones, new ones too, are closed.
    while (this.#open > this.#limit && this.#pending.size > 0) this.#close(victimAmong(this.#pending.values()));
  }

  // `socket` (the TCP one, or the TLS one on it) sent a request's headers: it is no longer
  // closed to make room.
  settled(socket) {
    const entry = this.#pending.get(keyOf(socket));
    if (entry) this.#forget(entry);
  }

  // Counted out at once, not when its close comes, so that one closing makes room only once.
  #close(entry) {
    if (entry.closed) return;
    entry.closed = true;
    this.#open--;
    this.#forget(entry);
    entry.socket.destroy();
  }

  #forget(entry) {
    if (this.#pending.get(entry.key) !== entry) return;
    this.#pending.delete(entry.key);
    const fromPeer = this.#pendingByPeer.get(entry.peer);
    fromPeer.delete(entry);
    if (fromPeer.size === 0) this.#pendingByPeer.delete(entry.peer);
  }
}

// Whether a viewer with `kind` of access may watch now, beside `watching` (a Set of viewers with
// `access`): at most `maxViewers` in all, and while no control viewer watches and sharing has
// control, one place is kept for control, so that view-only viewers never keep it out. With a
// single place, it goes to whoever comes first.
export function mayWatch(kind, watching, { maxViewers, controlShared }) {
  if (watching.size >= maxViewers) return false;
  if (kind === controlAccess || !controlShared || maxViewers === 1) return true;
  const controlWatching = [...watching].some((viewer) => viewer.access === controlAccess);
  return controlWatching || watching.size < maxViewers - 1;
}
