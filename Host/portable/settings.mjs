// The host's settings, read once from the environment the launcher passes on.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { isLoopback } from './access.mjs';

export const defaultPort = 8870;
export const defaultMaxViewers = 8;

// The agent lies beside the host in the product folder; it is never looked up through PATH.
export const agentPath = fileURLToPath(new URL('../bin/agent', import.meta.url));
export const clipboardPath = fileURLToPath(new URL('../bin/clipboard', import.meta.url));
export const viewerFolder = fileURLToPath(new URL('./viewer/', import.meta.url));

function portOf(text) {
  const port = text === '' ? defaultPort : Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`QUILLFEN_PORT must be a port number from 0 to 65535, not "${text}"`);
  }
  return port;
}

function maxViewersOf(text) {
  const count = text === '' ? defaultMaxViewers : Number(text);
  if (!Number.isInteger(count) || count < 1 || count > 1000) {
    throw new Error(`QUILLFEN_MAX_VIEWERS must be a whole number from 1 to 1000, not "${text}"`);
  }
  return count;
}

// The address people open through a proxy or tunnel: http or https, a host, maybe a port and a
// path prefix; nothing else. The prefix always ends with "/".
function publicUrlOf(text) {
  if (text === '') return null;
  let url;
  try {
    url = new URL(text);
  } catch {
    url = null;
  }
  if (!url || !['http:', 'https:'].includes(url.protocol) || url.username || url.password || url.search || url.hash) {
    throw new Error(`QUILLFEN_PUBLIC_URL must be an http or https address without a query, like https://screen.example.org/, not "${text}"`);
  }
  // Cleartext carries the secret: only from a browser on this machine (an SSH tunnel's near end).
  const host = url.hostname.replace(/^\[(.*)\]$/, '$1');
  if (url.protocol === 'http:' && host !== 'localhost' && !isLoopback(host)) {
    throw new Error(`QUILLFEN_PUBLIC_URL must be https unless its host is loopback (127.0.0.1, [::1] or localhost): http://${url.host} would carry the secret in the clear`);
  }
  if (!url.pathname.endsWith('/')) url.pathname += '/';
  return url;
}

function flagOf(name, text) {
  if (text === '' || text === '0') return false;
  if (text === '1') return true;
  throw new Error(`${name} must be 1 or 0, not "${text}"`);
}

// The PEM files named, read now: a missing or unreadable one stops the start.
function tlsOf(certPath, keyPath) {
  if (!certPath && !keyPath) return null;
  if (!certPath || !keyPath) throw new Error('QUILLFEN_TLS_CERT and QUILLFEN_TLS_KEY go together: set both or neither');
  const read = (name, path) => {
    try {
      return readFileSync(path, 'utf8');
    } catch (error) {
      throw new Error(`cannot read ${name} "${path}" (${error.code ?? error.message})`, { cause: error });
    }
  };
  return { cert: read('QUILLFEN_TLS_CERT', certPath), key: read('QUILLFEN_TLS_KEY', keyPath) };
}

export function readSettings(environment = process.env) {
  return {
    address: environment.QUILLFEN_ADDRESS || '127.0.0.1',
    port: portOf(environment.QUILLFEN_PORT ?? ''),
    tls: tlsOf(environment.QUILLFEN_TLS_CERT ?? '', environment.QUILLFEN_TLS_KEY ?? ''),
    publicUrl: publicUrlOf(environment.QUILLFEN_PUBLIC_URL ?? ''),
    viewOnly: flagOf('QUILLFEN_VIEW_ONLY', environment.QUILLFEN_VIEW_ONLY ?? ''),
    maxViewers: maxViewersOf(environment.QUILLFEN_MAX_VIEWERS ?? ''),
    agentPath,
    clipboardPath,
    viewerFolder,
  };
}
