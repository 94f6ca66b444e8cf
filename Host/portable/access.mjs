// Who may use the viewer: whoever holds this run's secret, through a Host header that names this
// host (no DNS rebinding) and, for the WebSocket, from the page's own origin.
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { networkInterfaces } from 'node:os';
import { isIP } from 'node:net';

export function makeSecret() {
  return randomBytes(16).toString('base64url'); // 128 bits
}

// Equal-length digests make the comparison take the same time whatever the candidate is.
const digest = (text) => createHash('sha256').update(text).digest();

export function secretMatches(candidate, secret) {
  return timingSafeEqual(digest(String(candidate)), digest(secret));
}

const isWildcard = (address) => address === '0.0.0.0' || address === '::';
const isLoopback = (address) => address.startsWith('127.') || address === '::1';

// The host names a browser may use for a server listening on `address`.
export function hostNames(address) {
  const names = new Set([address, 'localhost']);
  if (isWildcard(address)) {
    for (const entries of Object.values(networkInterfaces())) {
      for (const entry of entries ?? []) names.add(entry.address);
    }
  } else if (!isLoopback(address)) {
    names.delete('localhost');
  }
  return names;
}

// The address to print: the one listened on, or for every interface, the first outward one.
export function printedHost(address) {
  let host = address;
  if (isWildcard(address)) {
    const outward = Object.values(networkInterfaces())
      .flat()
      .find((entry) => entry && !entry.internal && entry.family === 'IPv4');
    host = outward?.address ?? '127.0.0.1';
  }
  return isIP(host) === 6 ? `[${host}]` : host;
}

export class Access {
  #secret;
  #hosts;
  #port;

  constructor(secret, address, port) {
    this.#secret = secret;
    this.#hosts = hostNames(address);
    this.#port = port;
  }

  // The Host header must be one of this host's names with the port listened on.
  hostAllowed(hostHeader) {
    if (typeof hostHeader !== 'string') return false;
    const match = /^(\[[0-9a-fA-F:.]+\]|[^:[\]]+)(?::(\d+))?$/.exec(hostHeader);
    if (!match || Number(match[2] ?? 80) !== this.#port) return false;
    const name = match[1].replace(/^\[(.*)\]$/, '$1').toLowerCase();
    return this.#hosts.has(name);
  }

  // The path's first segment is the secret; returns the rest of the path, or null.
  pathWithin(pathname) {
    const match = /^\/([^/]*)(\/.*)?$/.exec(pathname);
    if (!match || !secretMatches(match[1], this.#secret)) return null;
    return match[2] ?? '';
  }

  originAllowed(origin, hostHeader) {
    return typeof origin === 'string' && origin === `http://${hostHeader}`;
  }
}
