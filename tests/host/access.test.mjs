import { test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { readFileSync } from 'node:fs';
import { hostname } from 'node:os';
import dns from 'node:dns';
import { Access, isLoopback, makeSecret, makeSecrets } from '../../Host/portable/access.mjs';
import { startViewerServer } from '../../Host/portable/server.mjs';
import { viewerFolder } from '../../Host/portable/settings.mjs';
import { readSettings } from '../../Host/portable/settings.mjs';
import { HostUnderTest } from './fixture.mjs';

const secrets = { control: 'c'.repeat(22), view: 'v'.repeat(22) };
const access = (options) => new Access({ secrets, address: '127.0.0.1', port: 8870, ...options });

test('secrets are 128 random bits, and each opens its own access, under the prefix', () => {
  const secret = makeSecret();
  assert.match(secret, /^[A-Za-z0-9_-]{22}$/);
  assert.notEqual(makeSecret(), secret);
  const made = makeSecrets();
  assert.notEqual(made.control, made.view);
  assert.equal(makeSecrets({ viewOnly: true }).control, null);

  const { control, view } = secrets;
  const cases = [
    ['/', `/${control}/`, { access: 'control', rest: '/' }],
    ['/', `/${control}/viewer.js`, { access: 'control', rest: '/viewer.js' }],
    ['/', `/${control}`, { access: 'control', rest: '' }],
    ['/', `/${view}/ws`, { access: 'view', rest: '/ws' }],
    ['/q/', `/q/${view}/`, { access: 'view', rest: '/' }],
    ['/q/', `/${view}/`, null], ['/q/', `/qq/${view}/`, null], ['/q/', '/q/', null],
  ];
  for (const path of ['/', '', `/${control.slice(0, -1)}/`, `/${control}x/`, `/x/${control}/`, `/${control.toUpperCase()}/`]) {
    cases.push(['/', path, null]);
  }
  for (const [prefix, path, expected] of cases) {
    const publicUrl = prefix === '/' ? null : new URL(`https://example.org${prefix}`);
    assert.deepEqual(access({ publicUrl }).entry(path), expected, `${prefix} ${path}`);
  }
  const viewOnly = new Access({ secrets: { control: null, view }, address: '127.0.0.1', port: 1 });
  assert.equal(viewOnly.entry('/null/'), null);
});

test('the Host header must name this host and port, or the public address', () => {
  const publicUrl = new URL('https://screen.example.org/quillfen/');
  const cases = [
    [{}, '127.0.0.1:8870', true], [{}, 'localhost:8870', true], [{}, 'LOCALHOST:8870', true],
    [{}, '127.0.0.1:8871', false], [{}, '127.0.0.1', false], [{}, 'evil.example:8870', false],
    [{}, '127.0.0.1.evil.example:8870', false], [{}, '[::1]:8870', true], [{}, '[::2]:8870', false], [{}, '', false], [{}, undefined, false],
    [{}, 'screen.example.org', false],
    [{ publicUrl }, 'screen.example.org', true], [{ publicUrl }, 'Screen.Example.org:443', true],
    [{ publicUrl }, 'screen.example.org:8870', false], [{ publicUrl }, 'screen.example.org:80', false],
    [{ publicUrl }, 'example.org', false], [{ publicUrl }, '127.0.0.1:8870', true],
    [{ address: '::1', port: 80 }, '[::1]', true], [{ address: '::1', port: 443, secure: true }, '[::1]', true],
    [{ address: '192.0.2.7', port: 9000 }, 'localhost:9000', false], [{ address: '192.0.2.7', port: 9000 }, '127.0.0.1:9000', false],
    [{ address: '0.0.0.0', port: 9000 }, `${hostname()}:9000`, true],
    [{ address: '0.0.0.0', port: 9000 }, `${hostname().split('.')[0]}.local:9000`, true],
    [{ address: '0.0.0.0', port: 9000 }, 'other.local:9000', false],
    [{ address: '192.0.2.7', port: 9000 }, `${hostname()}:9000`, false],
  ];
  for (const [options, host, allowed] of cases) {
    assert.equal(access(options).hostAllowed(host), allowed, `${JSON.stringify(options)} ${host}`);
  }
});

test('the Origin of a WebSocket must be the page origin, scheme included', () => {
  const publicUrl = new URL('https://screen.example.org/quillfen/');
  const cases = [
    [{}, 'http://127.0.0.1:8870', '127.0.0.1:8870', true],
    [{}, 'https://127.0.0.1:8870', '127.0.0.1:8870', false],
    [{ secure: true }, 'https://127.0.0.1:8870', '127.0.0.1:8870', true],
    [{ secure: true }, 'http://127.0.0.1:8870', '127.0.0.1:8870', false],
    [{}, 'http://localhost:8870', '127.0.0.1:8870', false],
    [{}, 'null', '127.0.0.1:8870', false], [{}, undefined, '127.0.0.1:8870', false],
    [{}, 'http://evil.example:8870', 'evil.example:8870', false],
    [{ publicUrl }, 'https://screen.example.org', 'screen.example.org', true],
    [{ publicUrl }, 'https://screen.example.org', '127.0.0.1:8870', true],
    [{ publicUrl }, 'http://screen.example.org', 'screen.example.org', false],
    [{ publicUrl }, 'https://screen.example.org:8443', 'screen.example.org', false],
    [{ publicUrl }, 'https://evil.example', 'screen.example.org', false],
  ];
  for (const [options, origin, host, allowed] of cases) {
    assert.equal(access(options).originAllowed(origin, host), allowed, `${JSON.stringify(options)} ${origin} ${host}`);
  }
});

test('settings: a bad value stops the start with what is wrong', () => {
  const defaults = readSettings({});
  assert.deepEqual(
    [defaults.address, defaults.port, defaults.tls, defaults.publicUrl, defaults.viewOnly, defaults.maxViewers],
    ['127.0.0.1', 8870, null, null, false, 8],
  );
  assert.equal(readSettings({ QUILLFEN_PUBLIC_URL: 'https://example.org/quillfen' }).publicUrl.href, 'https://example.org/quillfen/');
  assert.equal(readSettings({ QUILLFEN_VIEW_ONLY: '1', QUILLFEN_MAX_VIEWERS: '2' }).maxViewers, 2);
  for (const local of ['http://127.0.0.1:8870/', 'http://localhost:9000/q/', 'http://[::1]/']) {
    assert.equal(readSettings({ QUILLFEN_PUBLIC_URL: local }).publicUrl.protocol, 'http:', local);
  }
  for (const [name, value, said] of [
    ['QUILLFEN_PORT', '70000', /QUILLFEN_PORT/], ['QUILLFEN_MAX_VIEWERS', '0', /QUILLFEN_MAX_VIEWERS/],
    ['QUILLFEN_MAX_VIEWERS', 'many', /QUILLFEN_MAX_VIEWERS/], ['QUILLFEN_VIEW_ONLY', 'yes', /QUILLFEN_VIEW_ONLY/],
    ['QUILLFEN_PUBLIC_URL', 'screen.example.org', /QUILLFEN_PUBLIC_URL/],
    ['QUILLFEN_PUBLIC_URL', 'ftp://example.org/', /QUILLFEN_PUBLIC_URL/],
    ['QUILLFEN_PUBLIC_URL', 'https://example.org/?a=1', /QUILLFEN_PUBLIC_URL/],
    ['QUILLFEN_TLS_CERT', '/no/such/cert.pem', /together/],
    ['QUILLFEN_PUBLIC_URL', 'http://screen.example.org/', /must be https unless its host is loopback/],
    ['QUILLFEN_PUBLIC_URL', 'http://127.0.0.1.example.org/', /must be https/],
    ['QUILLFEN_PUBLIC_URL', 'http://192.0.2.7:8870/', /must be https/],
  ]) {
    assert.throws(() => readSettings({ [name]: value }), said, `${name}=${value}`);
  }
  assert.throws(
    () => readSettings({ QUILLFEN_TLS_CERT: '/no/such/cert.pem', QUILLFEN_TLS_KEY: '/no/such/key.pem' }),
    /cannot read QUILLFEN_TLS_CERT "\/no\/such\/cert.pem" \(ENOENT\)/,
  );
});

function get(address, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const call = request({ host: address.hostname, port: address.port, path, headers }, (response) => {
      let body = '';
      response.on('data', (chunk) => (body += chunk));
      response.on('end', () => resolve({ status: response.statusCode, body, headers: response.headers }));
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
  const viewSecret = (await host.printed).view.pathname.split('/')[1];

  assert.deepEqual(host.output, [
    `Quillfen is sharing this screen at http://127.0.0.1:${port}/${secret}/`,
    `View only: http://127.0.0.1:${port}/${viewSecret}/`,
  ]);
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
  await new Promise((resolve) => viewer.socket.once('close', resolve));
  const printed = host.output.join('\n');
  for (const each of [secret, viewSecret]) assert.equal(printed.split(each).length, 2, 'each secret is printed once');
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

test('every answer, refusals and the redirect included, is kept in no cache and names no referrer', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  const address = await host.address;
  const secret = address.pathname.split('/')[1];
  const upgrade = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'AAAAAAAAAAAAAAAAAAAAAA==' };
  const cases = [
    ['the page', 'GET', `/${secret}/`, {}, 200],
    ['a file', 'GET', `/${secret}/viewer.js`, {}, 200],
    ['the address without its slash', 'GET', `/${secret}`, {}, 308],
    ['no secret', 'GET', '/', {}, 403],
    ['a foreign Host', 'GET', `/${secret}/`, { Host: 'evil.example' }, 403],
    ['no such file', 'GET', `/${secret}/nothing.js`, {}, 404],
    ['a POST', 'POST', `/${secret}/`, {}, 405],
    ['a socket from another origin', 'GET', `/${secret}/ws`, { ...upgrade, Origin: 'http://evil.example' }, 403],
  ];
  for (const [what, method, path, headers, status] of cases) {
    const response = await new Promise((resolve, reject) => {
      const call = request({ host: address.hostname, port: address.port, method, path, headers }, (answer) => {
        answer.resume();
        resolve(answer);
      });
      call.on('error', reject);
      call.end();
    });
    assert.equal(response.statusCode, status, what);
    assert.equal(response.headers['cache-control'], 'no-store', what);
    assert.equal(response.headers['referrer-policy'], 'no-referrer', what);
  }
  const page = await get(address, `/${secret}/`);
  assert.equal(page.headers['cross-origin-opener-policy'], 'same-origin');
  const redirect = await get(address, `/${secret}`);
  assert.equal(new URL(redirect.headers.location, new URL(`/${secret}`, address)).href, address.href);
});

test('loopback is an address, never a name\'s spelling', () => {
  const cases = [
    ['127.0.0.1', true], ['127.3.2.1', true], ['::1', true], ['0:0:0:0:0:0:0:1', true], ['::ffff:127.0.0.1', true],
    ['localhost', false], ['127.example.org', false], ['127.0.0.1.nip.io', false], ['::ffff:127.0.0.1.example', false],
    ['0.0.0.0', false], ['::', false], ['192.0.2.7', false], ['::2', false], ['1::1', false], ['128.0.0.1', false],
  ];
  for (const [address, loopback] of cases) assert.equal(isLoopback(address), loopback, address);
});

// The host run with names that a DNS server would give these addresses.
const fakeNames = new URL('./fake-names.mjs', import.meta.url).href;
const withNames = (names, environment) => ({ NODE_OPTIONS: `--import=${fakeNames}`, FAKE_NAMES: JSON.stringify(names), ...environment });

test('QUILLFEN_ADDRESS: cleartext where the name leads to loopback, TLS wherever else, whatever it starts with', async (t) => {
  const names = { '127.example.org': '0.0.0.0', 'screen.example.org': '127.0.0.1' };
  for (const [name, protocol] of [['localhost', 'http:'], ['screen.example.org', 'http:'], ['127.example.org', 'https:']]) {
    const host = new HostUnderTest(withNames(names, { QUILLFEN_ADDRESS: name }));
    t.after(() => host.stop());
    const { control } = await host.printed;
    assert.equal(control.protocol, protocol, name);
    assert.equal(control.hostname, name);
    if (protocol === 'https:') {
      await host.fingerprint;
      assert.deepEqual(listeningAddresses(Number(control.port)), ['00000000'], `${name} listens where it leads`);
    } else {
      assert.deepEqual(listeningAddresses(Number(control.port)), ['0100007F'], name);
      const page = await get({ hostname: '127.0.0.1', port: control.port }, control.pathname, { Host: control.host });
      assert.equal(page.status, 200, name);
    }
    await host.stop();
  }
});

test('the server listens in cleartext only where the address it listens on is loopback', async (t) => {
  const { lookup } = dns;
  dns.lookup = (name, options, callback) => (name === 'spelled.example' ? lookup('0.0.0.0', options, callback) : lookup(name, options, callback));
  t.after(() => (dns.lookup = lookup));
  const supervisor = { state: { state: 'live' }, lastFrame: null, viewerJoined() {}, viewerLeft() {}, send: () => true };
  const settings = { port: 0, viewerFolder, secrets: makeSecrets(), supervisor, log: () => {} };
  assert.throws(() => startViewerServer({ ...settings, address: '192.0.2.7' }), /192\.0\.2\.7 is not loopback: it is served over TLS only/);
  const server = startViewerServer({ ...settings, address: 'spelled.example' });
  await assert.rejects(server.listen(), /spelled\.example is not loopback \(it is 0\.0\.0\.0\): it is served over TLS only/);
  assert.equal(server.server.listening, false);
});

test('a setting that would carry the secret in the clear stops the start with what is wrong', async () => {
  const host = new HostUnderTest({ QUILLFEN_PUBLIC_URL: 'http://screen.example.org/' }, { errors: true });
  assert.equal(await host.exited, 1);
  assert.match(host.errors, /^Quillfen Host: QUILLFEN_PUBLIC_URL must be https unless its host is loopback .*http:\/\/screen\.example\.org would carry the secret in the clear\n$/);
  assert.deepEqual(host.output, []);
  await host.stop();
});
