import { test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { readFileSync } from 'node:fs';
import { Access, makeSecret } from '../../Host/portable/access.mjs';
import { HostUnderTest } from './fixture.mjs';

test('secrets are 128 random bits, and only the right one opens a path', () => {
  const secret = makeSecret();
  assert.match(secret, /^[A-Za-z0-9_-]{22}$/);
  assert.notEqual(makeSecret(), secret);
  const access = new Access(secret, '127.0.0.1', 8870);
  assert.equal(access.pathWithin(`/${secret}/`), '/');
  assert.equal(access.pathWithin(`/${secret}/viewer.js`), '/viewer.js');
  assert.equal(access.pathWithin(`/${secret}`), '');
  for (const path of ['/', '', `/${secret.slice(0, -1)}/`, `/${secret}x/`, `/x/${secret}/`, `/${secret.toLowerCase()}/`]) {
    assert.equal(access.pathWithin(path), null, path);
  }
});

test('the Host header must name this host and port', () => {
  const loopback = new Access('s', '127.0.0.1', 8870);
  const cases = [
    ['127.0.0.1:8870', true], ['localhost:8870', true], ['LOCALHOST:8870', true],
    ['127.0.0.1:8871', false], ['127.0.0.1', false], ['evil.example:8870', false],
    ['127.0.0.1.evil.example:8870', false], ['[::1]:8870', false], ['', false], [undefined, false],
  ];
  for (const [host, allowed] of cases) assert.equal(loopback.hostAllowed(host), allowed, String(host));
  assert.equal(new Access('s', '::1', 80).hostAllowed('[::1]'), true);
  assert.equal(new Access('s', '192.0.2.7', 9000).hostAllowed('localhost:9000'), false);
});

function get(address, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const call = request({ host: address.hostname, port: address.port, path, headers }, (response) => {
      let body = '';
      response.on('data', (chunk) => (body += chunk));
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    call.on('error', reject);
    call.end();
  });
}

// The port's listening sockets as the kernel lists them: local addresses in hex.
function listeningAddresses(port) {
  const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
  return ['/proc/net/tcp', '/proc/net/tcp6']
    .flatMap((file) => readFileSync(file, 'utf8').split('\n').slice(1))
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[3] === '0A' && fields[1]?.endsWith(`:${hexPort}`))
    .map((fields) => fields[1].split(':')[0]);
}

test('the host refuses a missing or wrong secret, a foreign Host and a foreign Origin', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  const address = await host.address;
  const secret = address.pathname.split('/')[1];
  const port = Number(address.port);

  assert.equal(host.output.length, 1);
  assert.match(host.output[0], new RegExp(`^[^/]*http://127\\.0\\.0\\.1:${port}/${secret}/$`));
  assert.deepEqual(listeningAddresses(port), ['0100007F'], 'loopback only');

  const ok = await get(address, `/${secret}/`);
  assert.equal(ok.status, 200);
  assert.match(ok.body, /<canvas/);
  const wrong = secret.slice(0, -1) + (secret.endsWith('A') ? 'B' : 'A');
  const refused = [
    ['/', {}], ['/viewer.js', {}], [`/${wrong}/`, {}], [`/${wrong}/viewer.js`, {}],
    [`/${secret}/`, { Host: `evil.example:${port}` }], [`/${secret}/`, { Host: 'localhost:1' }],
  ];
  for (const [path, headers] of refused) {
    const response = await get(address, path, headers);
    assert.deepEqual([response.status, response.body], [403, ''], `${path} ${JSON.stringify(headers)}`);
  }
  assert.equal((await get(address, `/${secret}/../${secret}/package.json`)).status, 404);
  assert.equal((await get(address, `/${secret}/desktop.mjs`)).status, 404);

  for (const [path, origin] of [
    [`${wrong}/ws`, undefined], ['ws', 'http://evil.example'], ['ws', `http://localhost:${port}`], ['ws', 'null'],
  ]) {
    await assert.rejects(host.viewer({ path: path.startsWith('ws') ? 'ws' : `/${path}`, origin }), /403/, `${path} ${origin}`);
  }
  const viewer = await host.viewer();
  viewer.socket.close();
  assert.equal(host.output.length, 1, 'the secret is printed once');
});

test('the page and every file it loads are served, with their types and the page headers', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  const address = await host.address;
  const types = { '': 'text/html', css: 'text/css', js: 'text/javascript' };
  const seen = new Set();
  const waiting = [''];
  while (waiting.length) {
    const name = waiting.pop();
    const response = await fetch(new URL(name, address));
    assert.equal(response.status, 200, name);
    assert.equal(response.headers.get('content-type'), `${types[name.split('.')[1] ?? '']}; charset=utf-8`, name);
    assert.match(response.headers.get('content-security-policy'), /script-src 'self';/, name);
    // Files named by the page (src, href) and by the modules (import ... from './x.js').
    const named = /(?:src|href)="([\w-]+\.\w+)"|from '\.\/([\w-]+\.js)'/g;
    for (const [, page, module] of (await response.text()).matchAll(named)) {
      const found = page ?? module;
      if (!seen.has(found)) waiting.push(found);
      seen.add(found);
    }
  }
  assert.ok(seen.has('vocabulary.js') && seen.has('viewer.css'), [...seen].join(' '));
});
