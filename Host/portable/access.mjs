// Who may use the viewer: whoever holds one of this run's secrets (the control one, or the
// view-only one), through a Host header that names this host or its public address (no DNS
// rebinding) and, for the WebSocket, from the page's own origin.
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { hostname, networkInterfaces } from 'node:os';
import { isIP } from 'node:net';
import { controlAccess, viewAccess } from './viewer/vocabulary.js';

export function makeSecret() {
  return randomBytes(16).toString('base64url'); // 128 bits
}

// A run's secrets: with `viewOnly` there is no control secret at all.
export function makeSecrets({ viewOnly = false } = {}) {
  return { [controlAccess]: viewOnly ? null : makeSecret(), [viewAccess]: makeSecret() };
}

// Equal-length digests make the comparison take the same time whatever the candidate is.
const digest = (text) => createHash('sha256').update(text).digest();

export function secretMatches(candidate, secret) {
  return timingSafeEqual(digest(String(candidate)), digest(secret));
}

const isWildcard = (address) => address === '0.0.0.0' || address === '::';

// Whether `address`, an IP address, is one of this machine's loopback ones. A name is never
// loopback by its spelling ("127.example.org" is anywhere): names are looked up first.
export function isLoopback(address) {
  const bare = String(address).replace(/^::ffff:/i, '');
  if (isIP(bare) === 4) return bare.startsWith('127.');
  return isIP(bare) === 6 && /^(0{0,4}:){2,7}0{0,3}1$/.test(bare);
}

// The machine's own names: its host name and, for mDNS, that name under .local.
export function machineNames() {
  const name = hostname().toLowerCase();
  if (!name) return [];
  return [name, `${name.split('.')[0]}.local`];
}

// The host names a browser may use for a server listening on `address` (as set: a name or an
// address), `loopback` when the address listened on is. On loopback, both loopback addresses: the
// near end of a tunnel may listen on the other one.
export function hostNames(address, loopback = isLoopback(address)) {
  const names = new Set([address.toLowerCase(), 'localhost']);
  if (loopback) {
    names.add('127.0.0.1');
    names.add('::1');
  } else if (isWildcard(address)) {
    for (const entries of Object.values(networkInterfaces())) {
      for (const entry of entries ?? []) names.add(entry.address);
    }
    for (const name of machineNames()) names.add(name);
  } else {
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

const defaultPortOf = (secure) => (secure ? 443 : 80);

export class Access {
  #secrets;
  #hosts;
  #port;
  #scheme;
  #public; // URL or null
  #prefix;

  // `secrets` as makeSecrets gives them; `address` as set, `loopback` when the address listened
  // on is; `secure`: served over TLS; `publicUrl`: the address people use through a proxy or
  // tunnel (a URL), or null.
  constructor({ secrets, address, port, loopback = isLoopback(address), secure = false, publicUrl = null }) {
    this.#secrets = secrets;
    this.#hosts = hostNames(address, loopback);
    this.#port = port;
    this.#scheme = secure ? 'https' : 'http';
    this.#public = publicUrl;
    this.#prefix = publicUrl?.pathname ?? '/';
  }

  // Which address the Host header names: "own" (one of this host's names with the port listened
  // on), "public" (the public address's), or null for anything else.
  #hostKind(hostHeader) {
    if (typeof hostHeader !== 'string') return null;
    const match = /^(\[[0-9a-fA-F:.]+\]|[^:[\]]+)(?::(\d+))?$/.exec(hostHeader);
    if (!match) return null;
    const name = match[1].toLowerCase();
    if (this.#public) {
      const publicPort = Number(this.#public.port || defaultPortOf(this.#public.protocol === 'https:'));
      if (name === this.#public.hostname && Number(match[2] ?? publicPort) === publicPort) return 'public';
    }
    const port = Number(match[2] ?? defaultPortOf(this.#scheme === 'https'));
    if (port !== this.#port) return null;
    return this.#hosts.has(name.replace(/^\[(.*)\]$/, '$1')) ? 'own' : null;
  }

  hostAllowed(hostHeader) {
    return this.#hostKind(hostHeader) !== null;
  }

  // The path is the prefix, then a secret as its first segment. Returns which access that
  // secret gives and the rest of the path, or null.
  entry(pathname) {
    if (typeof pathname !== 'string' || !pathname.startsWith(this.#prefix)) return null;
    const match = /^([^/]*)(\/.*)?$/.exec(pathname.slice(this.#prefix.length));
    if (!match) return null;
    // Both compared every time, so that the time taken says nothing of which one matched.
    const found = [controlAccess, viewAccess].filter((access) => {
      const secret = this.#secrets[access];
      return secret !== null && secretMatches(match[1], secret);
    });
    return found.length ? { access: found[0], rest: match[2] ?? '' } : null;
  }

  // The page's origin: this host's own as the Host header names it, or the public address's,
  // scheme included.
  originAllowed(origin, hostHeader) {
    if (typeof origin !== 'string') return false;
    if (this.#public && origin === this.#public.origin) return true;
    return this.#hostKind(hostHeader) === 'own' && origin === `${this.#scheme}://${hostHeader}`;
  }

  // The address to open with `access`'s secret, on `origin` ("https://host:port"), or on the
  // public address when there is one.
  addressFor(access, origin) {
    const base = this.#public ? `${this.#public.origin}${this.#prefix}` : `${origin}/`;
    return `${base}${this.#secrets[access]}/`;
  }
}
