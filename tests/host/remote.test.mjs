// The host as a person elsewhere meets it: over TLS, behind a public address, with view-only
// links, a cap on viewers, the lines that say who comes and goes, and connections that do not
// linger.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { spawn } from 'node:child_process';
import { webcrypto } from 'node:crypto';
import { connect } from 'node:net';
import { connect as tlsConnect, getCiphers } from 'node:tls';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import 'reflect-metadata'; // the certificate library's dependency injection needs it first
import * as x509 from '@peculiar/x509';
import { selfSignedCertificate } from '../../Host/portable/tls.mjs';
import { keyCommand, pointerCommand, scrollCommand } from '../../Host/portable/viewer/vocabulary.js';
import { viewerLimitCode } from '../../Host/portable/viewer/vocabulary.js';
import { HostUnderTest, eventually } from './fixture.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const secretOf = (address) => address.pathname.split('/').at(-2);

// A GET over TLS that takes any certificate, and says which one it was given.
function getTls(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const call = httpsRequest(
      { host: '127.0.0.1', port, path, headers, rejectUnauthorized: false },
      (response) => {
        const { fingerprint256, subjectaltname } = response.socket.getPeerCertificate();
        response.resume();
        response.on('end', () => resolve({ status: response.statusCode, fingerprint256, subjectaltname }));
      },
    );
    call.on('error', reject);
    call.end();
  });
}

// A GET over plain HTTP on loopback.
function getPlain(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const call = httpRequest({ host: '127.0.0.1', port, path, headers }, (response) => {
      response.resume();
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers }));
    });
    call.on('error', reject);
    call.end();
  });
}

// What a raw connection gets back for `bytes`, and how long until the host closed it.
function rawExchange(port, bytes, { trickle = 0 } = {}) {
  return new Promise((resolve) => {
    const started = Date.now();
    const socket = connect(port, '127.0.0.1');
    let received = '';
    let timer = null;
    socket.on('connect', () => {
      if (!trickle) return socket.write(bytes);
      let at = 0;
      timer = setInterval(() => socket.write(bytes[at++ % bytes.length]), trickle);
    });
    socket.on('data', (chunk) => (received += chunk.toString('latin1')));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearInterval(timer);
      resolve({ received, after: Date.now() - started });
    });
  });
}

test('on every interface: TLS with a certificate made at start, whose fingerprint is printed, and never cleartext', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'quillfen-home-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const host = new HostUnderTest({ QUILLFEN_ADDRESS: '0.0.0.0', HOME: home, TMPDIR: home }, { errors: true });
  t.after(() => host.stop());
  const files = () => readdirSync(host.folder, { recursive: true }).filter((file) => file !== 'agent.log').sort();
  const filesBefore = files(); // the host has not run yet
  const { control, view } = await host.printed;
  const fingerprint = await host.fingerprint;
  const port = Number(control.port);
  assert.equal(control.protocol, 'https:');
  assert.equal(view.protocol, 'https:');
  assert.equal(host.output[2], `Certificate SHA-256 fingerprint: ${fingerprint}`);
  assert.match(fingerprint, /^([0-9A-F]{2}:){31}[0-9A-F]{2}$/);

  const page = await getTls(port, control.pathname, { Host: `${hostname()}:${port}` });
  assert.equal(page.status, 200, 'the machine name is one of its names');
  assert.equal(page.fingerprint256, fingerprint, 'the certificate served is the one printed');
  for (const name of [hostname(), `${hostname().split('.')[0]}.local`]) {
    assert.ok(page.subjectaltname.includes(`DNS:${name}`), `${name} in ${page.subjectaltname}`);
  }
  assert.equal((await getTls(port, view.pathname, { Host: `${hostname().split('.')[0]}.local:${port}` })).status, 200);
  assert.equal((await getTls(port, control.pathname, { Host: `evil.example:${port}` })).status, 403);

  const [cleartext, noHandshake] = await Promise.all([
    rawExchange(port, `GET ${control.pathname} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`),
    rawExchange(port, ''),
  ]);
  assert.ok(!cleartext.received.startsWith('HTTP/'), `plain http answered: ${JSON.stringify(cleartext.received.slice(0, 40))}`);
  assert.ok(noHandshake.after < 7000, `a connection that never starts TLS is closed after ${noHandshake.after} ms`);

  const viewer = await host.viewer();
  await eventually(() => viewer.frames.length >= 1);
  viewer.socket.close();
  await eventually(() => host.comings().length === 2);

  // The key and the secrets stay in memory: nothing written, nothing said but the one line each.
  assert.deepEqual(files(), filesBefore);
  assert.equal(await host.stop(), 0);
  assert.deepEqual(readdirSync(home), []);
  const said = host.output.join('\n') + host.errors;
  for (const secret of [secretOf(control), secretOf(view)]) assert.equal(said.split(secret).length, 2, 'once');
  assert.doesNotMatch(said, /PRIVATE KEY/);
});

test('the certificate named in the settings is served, on loopback too, and no fingerprint is printed', async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'quillfen-cert-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const { cert, key, fingerprint } = await selfSignedCertificate(['localhost', '127.0.0.1']);
  writeFileSync(join(folder, 'cert.pem'), cert);
  writeFileSync(join(folder, 'key.pem'), key);
  const host = new HostUnderTest({ QUILLFEN_TLS_CERT: join(folder, 'cert.pem'), QUILLFEN_TLS_KEY: join(folder, 'key.pem') });
  t.after(() => host.stop());
  const { control } = await host.printed;
  assert.equal(control.protocol, 'https:');
  assert.equal(host.output.length, 2);
  assert.equal((await getTls(Number(control.port), control.pathname)).fingerprint256, fingerprint);
  const viewer = await host.viewer();
  await eventually(() => viewer.frames.length >= 1);
  await assert.rejects(host.viewer({ origin: control.origin.replace('https:', 'http:') }), /403/);
});

// A self-signed RSA certificate for 127.0.0.1, as a named certificate may well be.
async function rsaCertificate() {
  x509.cryptoProvider.set(webcrypto);
  const algorithm = { name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-256', publicExponent: new Uint8Array([1, 0, 1]), modulusLength: 2048 };
  const keys = await webcrypto.subtle.generateKey(algorithm, true, ['sign', 'verify']);
  const certificate = await x509.X509CertificateGenerator.createSelfSigned({
    serialNumber: '01', name: 'CN=127.0.0.1', notBefore: new Date(Date.now() - 60_000), notAfter: new Date(Date.now() + 86_400_000),
    signingAlgorithm: algorithm, keys,
  });
  const key = Buffer.from(await webcrypto.subtle.exportKey('pkcs8', keys.privateKey)).toString('base64');
  return { cert: certificate.toString('pem'), key: `-----BEGIN PRIVATE KEY-----\n${key.match(/.{1,64}/g).join('\n')}\n-----END PRIVATE KEY-----\n` };
}

// The suite the host agrees to when offered `suites` (OpenSSL's names) up to `maxVersion`, or null
// when it refuses them all. The offer is made at security level 0, so that old suites are offered.
function agreedSuite(port, suites, { maxVersion = 'TLSv1.2', minVersion = 'TLSv1' } = {}) {
  return new Promise((resolve) => {
    const options = { host: '127.0.0.1', port, rejectUnauthorized: false, minVersion, maxVersion };
    options.ciphers = maxVersion === 'TLSv1.3' ? suites.join(':') : `${suites.join(':')}:@SECLEVEL=0`;
    let socket;
    try {
      socket = tlsConnect(options, () => {
        resolve(socket.getCipher().name);
        socket.destroy();
      });
    } catch {
      resolve(null); // a suite this OpenSSL cannot offer at all
      return;
    }
    socket.on('error', () => resolve(null));
  });
}

test('TLS as Mozilla\'s intermediate configuration: 1.2 with forward-secret AEAD suites only, 1.3, and the client\'s order', async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'quillfen-cert-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const made = await selfSignedCertificate(['127.0.0.1']);
  writeFileSync(join(folder, 'ecdsa.pem'), made.cert);
  writeFileSync(join(folder, 'ecdsa.key'), made.key);
  const rsa = await rsaCertificate();
  writeFileSync(join(folder, 'rsa.pem'), rsa.cert);
  writeFileSync(join(folder, 'rsa.key'), rsa.key);
  const tls12 = getCiphers().filter((name) => !name.startsWith('tls_')).map((name) => name.toUpperCase());
  const tls13 = ['TLS_AES_128_GCM_SHA256', 'TLS_AES_256_GCM_SHA384', 'TLS_CHACHA20_POLY1305_SHA256'];
  for (const kind of ['ecdsa', 'rsa']) {
    const host = new HostUnderTest({ QUILLFEN_TLS_CERT: join(folder, `${kind}.pem`), QUILLFEN_TLS_KEY: join(folder, `${kind}.key`) });
    t.after(() => host.stop());
    const port = Number((await host.printed).control.port);
    const accepted = [];
    for (const suite of tls12) if ((await agreedSuite(port, [suite])) === suite) accepted.push(suite);
    const signer = kind === 'ecdsa' ? 'ECDSA' : 'RSA';
    assert.deepEqual(accepted.sort(), [`ECDHE-${signer}-AES128-GCM-SHA256`, `ECDHE-${signer}-AES256-GCM-SHA384`, `ECDHE-${signer}-CHACHA20-POLY1305`], kind);
    assert.equal(await agreedSuite(port, [`ECDHE-${signer}-AES128-SHA`]), null, 'CBC with SHA-1');
    assert.equal(await agreedSuite(port, [`ECDHE-${signer}-AES128-GCM-SHA256`], { maxVersion: 'TLSv1.1' }), null, 'TLS 1.1');
    for (const suite of tls13) assert.equal(await agreedSuite(port, [suite], { maxVersion: 'TLSv1.3', minVersion: 'TLSv1.3' }), suite);
    // The client's preference decides.
    const both = [`ECDHE-${signer}-CHACHA20-POLY1305`, `ECDHE-${signer}-AES256-GCM-SHA384`];
    assert.equal(await agreedSuite(port, both), both[0]);
    assert.equal(await agreedSuite(port, both.toReversed()), both[1]);
  }
});

test('a view-only viewer gets frames and state, and every message it sends is dropped by the host', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  const { control, view } = await host.printed;
  const watcher = await host.viewer({ address: view });
  await eventually(() => watcher.frames.length >= 2 && watcher.states.at(-1)?.state === 'live');
  assert.deepEqual(watcher.told[0], { watching: 1, access: 'view' });
  for (const message of [
    { type: pointerCommand, x: 0.5, y: 0.5, buttons: 1 }, { type: keyCommand, key: 0x61 },
    { type: scrollCommand, delta: 40 }, { type: 'retry' },
  ]) watcher.send(message);
  const controller = await host.viewer({ address: control });
  await eventually(() => watcher.told.at(-1)?.watching === 2);
  assert.deepEqual(controller.told.filter((message) => 'watching' in message).at(-1), { watching: 2, access: 'control' });
  controller.send({ type: keyCommand, key: 0x62 });
  await eventually(() => host.agentLog().length === 2);
  await sleep(300);
  assert.deepEqual(host.agentLog(), ['start', JSON.stringify({ type: keyCommand, key: 0x62 })]);

  // The view-only secret opens the page and the socket, and nothing more: it never gives control.
  assert.equal((await fetch(new URL('viewer.js', view))).status, 200);
  assert.equal((await fetch(new URL(`/${secretOf(view)}x/`, view))).status, 403);
});

test('with view-only sharing, only the view-only address is printed, nobody gets control and no place is kept for it', async (t) => {
  const host = new HostUnderTest({ QUILLFEN_VIEW_ONLY: '1', QUILLFEN_MAX_VIEWERS: '2' });
  t.after(() => host.stop());
  const { control, view } = await host.printed;
  assert.equal(control, undefined);
  assert.deepEqual(host.output, [`View only: ${view.href}`]);
  const watcher = await host.viewer();
  await eventually(() => watcher.frames.length >= 1);
  assert.equal(watcher.told[0].access, 'view');
  watcher.send({ type: keyCommand, key: 0x61 });
  await sleep(300);
  assert.deepEqual(host.agentLog(), ['start']);
  const second = await host.viewer();
  await eventually(() => second.frames.length >= 1);
  await assertRefused(await host.viewer(), 2);
});

// Refused: closed with the limit's code, told why, sent no frame.
async function assertRefused(viewer, maxViewers) {
  const closed = await Promise.race([
    new Promise((resolve) => viewer.socket.once('close', (code) => resolve(code))),
    sleep(5000).then(() => 'still open after 5 s'),
  ]);
  assert.equal(closed, viewerLimitCode);
  assert.deepEqual(viewer.told, [{ refused: 'full', maxViewers }]);
  assert.equal(viewer.frames.length, 0);
}

test('the host says who comes and goes, without a secret, and refuses one viewer more than allowed', async (t) => {
  const host = new HostUnderTest({ QUILLFEN_MAX_VIEWERS: '2' });
  t.after(() => host.stop());
  const { control, view } = await host.printed;
  const first = await host.viewer({ address: control });
  const second = await host.viewer({ address: view });
  await assertRefused(await host.viewer({ address: view }), 2);
  await assertRefused(await host.viewer({ address: control }), 2);
  first.socket.close();
  await eventually(() => host.comings().length === 5);
  // The place left is kept for control: view-only viewers alone never fill the last one.
  await assertRefused(await host.viewer({ address: view }), 1);
  const again = await host.viewer({ address: control });
  await eventually(() => again.frames.length >= 1);
  second.socket.close();
  await eventually(() => host.comings().length === 8);
  again.socket.close();
  await eventually(() => host.comings().length === 9);

  const time = '\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z';
  const expected = [
    'arrived from 127.0.0.1 \\(control\\), 1 watching', 'arrived from 127.0.0.1 \\(view only\\), 2 watching',
    'refused from 127.0.0.1 \\(view only\\): 2 watching, the most allowed',
    'refused from 127.0.0.1 \\(control\\): 2 watching, the most allowed', 'left from 127.0.0.1 \\(control\\), 1 watching',
    'refused from 127.0.0.1 \\(view only\\): 1 watching, the last place kept for control',
    'arrived from 127.0.0.1 \\(control\\), 2 watching', 'left from 127.0.0.1 \\(view only\\), 1 watching',
    'left from 127.0.0.1 \\(control\\), 0 watching',
  ];
  assert.equal(host.comings().length, expected.length);
  host.comings().forEach((line, i) => assert.match(line, new RegExp(`^${time} viewer ${expected[i]}$`)));
  const said = host.comings().join('\n');
  for (const secret of [secretOf(control), secretOf(view)]) assert.ok(!said.includes(secret));
});

test('behind a public address: its Host and its https Origin are taken, under its path prefix', async (t) => {
  const host = new HostUnderTest({ QUILLFEN_PUBLIC_URL: 'https://screen.example.org/quillfen/' });
  t.after(() => host.stop());
  const { control, view } = await host.printed;
  assert.match(host.output[0], /^Listening on http:\/\/127\.0\.0\.1:\d+ for https:\/\/screen\.example\.org\/quillfen\/$/);
  assert.match(host.output[1], /^Quillfen is sharing this screen at https:\/\/screen\.example\.org\/quillfen\/[\w-]{22}\/$/);
  assert.match(host.output[2], /^View only: https:\/\/screen\.example\.org\/quillfen\/[\w-]{22}\/$/);
  const { port } = new URL(/^Listening on (\S+)/.exec(host.output[0])[1]);
  const local = (address) => new URL(address.pathname, `http://127.0.0.1:${port}`);
  // node:http, as fetch sends no Host header of the caller's.
  const get = (address, headers = {}) =>
    new Promise((resolve, reject) => {
      const call = httpRequest(address, { headers }, (response) => {
        response.resume();
        resolve(response.statusCode);
      });
      call.on('error', reject);
      call.end();
    });

  assert.equal(await get(local(control)), 200, 'its own address under the prefix');
  assert.equal(await get(local(view), { Host: 'screen.example.org' }), 200);
  assert.equal(await get(new URL(`/${secretOf(control)}/`, local(control))), 403, 'outside the prefix');
  assert.equal(await get(local(control), { Host: 'screen.example.org:8443' }), 403);
  // Without its last slash, the address leads to itself with the slash, under the prefix.
  const withoutSlash = new URL(control.pathname.slice(0, -1), local(control));
  const redirect = await getPlain(Number(port), withoutSlash.pathname, { Host: 'screen.example.org' });
  assert.equal(redirect.status, 308);
  assert.equal(new URL(redirect.headers.location, control.href.slice(0, -1)).href, control.href);
  assert.equal(new URL(redirect.headers.location, withoutSlash).pathname, control.pathname);

  const ws = (address) => local(address);
  const viewer = await host.viewer({ address: ws(control), origin: 'https://screen.example.org' });
  await eventually(() => viewer.frames.length >= 1);
  for (const origin of ['http://screen.example.org', 'https://screen.example.org:8443', 'https://evil.example']) {
    await assert.rejects(host.viewer({ address: ws(view), origin }), /403/, origin);
  }
});

test('connections without the secret, idle or sent slowly, are closed within seconds', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  const port = Number((await host.address).port);
  const [silent, slowloris, refused, keptAlive] = await Promise.all([
    rawExchange(port, ''),
    rawExchange(port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${'a'.repeat(200)}`, { trickle: 200 }),
    rawExchange(port, `GET /nothing/ HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`),
    rawExchange(port, `GET ${(await host.address).pathname}viewer.css HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`),
  ]);
  t.diagnostic(`closed after: silent ${silent.after} ms, slow ${slowloris.after} ms, refused ${refused.after} ms, kept alive ${keptAlive.after} ms`);
  assert.ok(silent.after < 7000, `silent ${silent.after}`);
  assert.ok(slowloris.after < 7000, `slowloris ${slowloris.after}`);
  assert.match(refused.received, /^HTTP\/1\.1 403/);
  assert.ok(refused.after < 1000, `a refusal closes at once: ${refused.after}`);
  assert.match(keptAlive.received, /^HTTP\/1\.1 200/);
  assert.ok(keptAlive.after < 7000, `kept alive ${keptAlive.after}`);
});

// In a process of its own, as an attacker runs apart from the viewer: connections to `port` from
// `from` that never send a byte, `count` at once, each opened again `again` ms after it is
// closed, until stopped. Says every 100 ms how many it opened.
const idleFloodScript = `
  const { connect } = require('node:net');
  const [port, count, again] = process.argv.slice(1, 4).map(Number);
  const localAddress = process.argv[4];
  let opened = 0;
  const openOne = () => {
    const socket = connect({ port, host: '127.0.0.1', localAddress });
    opened++;
    socket.on('error', () => {});
    socket.on('close', () => setTimeout(openOne, again));
  };
  for (let i = 0; i < count; i++) openOne();
  setInterval(() => process.stdout.write(opened + '\\n'), 100);
`;

function idleFlood(port, { count, again, from }) {
  const script = ['-e', idleFloodScript, String(port), String(count), String(again), from];
  const child = spawn(process.execPath, script, { stdio: ['ignore', 'pipe', 'inherit'] });
  const flood = { opened: 0, stop: () => child.kill() };
  createInterface({ input: child.stdout }).on('line', (line) => (flood.opened = Number(line)));
  return flood;
}

// What this process may open: the flood and the host's side of it live on one machine.
const openFileLimit = () => Number(/^Max open files\s+(\d+)/m.exec(readFileSync('/proc/self/limits', 'utf8'))[1]);

// From another address (the world's case), an attacker opening its connections again at once is
// kept to its own few; from the viewer's own address, the viewer's request, sent at once, is what
// tells it from idle connections, which go first.
const floods = [
  { from: '127.0.0.2', again: 0 },
  { from: '127.0.0.1', again: 1000 },
];
for (const [secure, { from, again }] of [false, true].flatMap((secure) => floods.map((flood) => [secure, flood]))) {
  test(`idle connections never keep a viewer out: 300 from ${from}, each opened again ${again} ms after it closes, over ${secure ? 'HTTPS' : 'HTTP'}`, async (t) => {
    assert.ok(openFileLimit() >= 1024, `ulimit -n is ${openFileLimit()}: the test needs 1024`);
    const environment = {};
    if (secure) {
      const folder = mkdtempSync(join(tmpdir(), 'quillfen-cert-'));
      t.after(() => rmSync(folder, { recursive: true, force: true }));
      const { cert, key } = await selfSignedCertificate(['127.0.0.1']);
      writeFileSync(join(folder, 'cert.pem'), cert);
      writeFileSync(join(folder, 'key.pem'), key);
      Object.assign(environment, { QUILLFEN_TLS_CERT: join(folder, 'cert.pem'), QUILLFEN_TLS_KEY: join(folder, 'key.pem') });
    }
    const host = new HostUnderTest(environment);
    t.after(() => host.stop());
    const { control } = await host.printed;
    const port = Number(control.port);
    const flood = idleFlood(port, { count: 300, again, from });
    t.after(() => flood.stop());
    await eventually(() => flood.opened >= 600); // every one seen, and the host closing them
    await sleep(500);
    const filesDuringFlood = host.openFiles();

    const started = Date.now();
    const get = secure ? (path) => getTls(port, path) : (path) => getPlain(port, path);
    const statuses = [];
    for (const file of ['', 'viewer.css', 'viewer.js']) statuses.push((await get(`${control.pathname}${file}`)).status);
    const viewer = await host.viewer();
    await eventually(() => viewer.frames.length >= 1);
    const took = Date.now() - started;
    const { opened } = flood;
    t.diagnostic(`page, files and socket in ${took} ms with ${opened} idle connections opened; host has ${filesDuringFlood} files open`);
    assert.deepEqual(statuses, [200, 200, 200]);
    assert.ok(took < 2000, `the viewer took ${took} ms`);
    assert.ok(filesDuringFlood < 150, `the host holds ${filesDuringFlood} files open under the flood`);
    flood.stop();
    viewer.socket.close();
  });
}

test('SIGTERM ends the host within 2 s while a viewer never reads', async () => {
  const host = new HostUnderTest({ FAKE_FRAME_BYTES: String(512 * 1024), FAKE_FRAME_INTERVAL: '20' });
  const stuck = await host.viewer();
  await eventually(() => stuck.frames.length >= 1);
  stuck.socket.pause(); // reads nothing more: the host's sends back up behind it
  await sleep(1500);
  const started = Date.now();
  assert.equal(await host.stop(), 0);
  const took = Date.now() - started;
  assert.ok(took < 2000, `ended ${took} ms after SIGTERM`);
  assert.deepEqual(host.agentLog(), ['start', 'end']);
  stuck.socket.terminate();
});

test('"Try again" goes through the restart back-off: asking often starts the agent no more often', async (t) => {
  const host = new HostUnderTest({ FAKE_AGENT: 'fail' });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => viewer.states.some((state) => state.state === 'failed'));
  const asking = setInterval(() => viewer.send({ type: 'retry' }), 50);
  await sleep(3000);
  clearInterval(asking);
  const starts = host.agentLog().filter((line) => line === 'start').length;
  // At once, then after 0.5, 1 and 2 s at the most: four starts besides the first.
  assert.ok(starts >= 2 && starts <= 5, `${starts} starts in 3 s of asking every 50 ms`);
  assert.ok(viewer.states.some((state) => state.state === 'restarting'), 'the wait is shown');
});
