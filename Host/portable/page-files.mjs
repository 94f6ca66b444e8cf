// The viewer's page and its files, read once from the viewer's folder and answered to whoever
// holds a secret, with the headers a page that controls a computer needs.
import { readFileSync, readdirSync } from 'node:fs';
import { extname, join } from 'node:path';

const pageFile = 'index.html';
const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
};

// On every answer: a secret in an address is neither kept in a cache nor sent on as a referrer.
export const commonHeaders = { 'Cache-Control': 'no-store', 'Referrer-Policy': 'no-referrer' };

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

// The path of a request's address; null when it is not one.
export function pathnameOf(url) {
  try {
    return new URL(url, 'http://host.invalid').pathname;
  } catch {
    return null;
  }
}

export class PageFiles {
  #files = new Map(); // the page at "/", and its style sheets and modules by name

  constructor(folder) {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const type = contentTypes[extname(entry.name)];
      if (!entry.isFile() || !type) continue;
      const path = entry.name === pageFile ? '/' : `/${entry.name}`;
      this.#files.set(path, { body: readFileSync(join(folder, entry.name)), type });
    }
  }

  // Answers `request`; `entry` is what its address gives access to (Access.entry), or null.
  answer(request, response, entry) {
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
    const file = this.#files.get(rest);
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
  }
}
