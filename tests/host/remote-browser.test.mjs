// The product used from elsewhere, in headless Chromium: over the host's own HTTPS on every
// interface, and behind Caddy as a TLS reverse proxy with a public address and a path prefix.
// Chromium trusts each certificate by its public key, computed here from the certificate served.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { X509Certificate, createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { connect as connectTls } from 'node:tls';
import { selfSignedCertificate } from '../../Host/portable/tls.mjs';
import { keyCommand, pointerCommand } from '../../Host/portable/viewer/vocabulary.js';
import {
  recordFrames,
  startBrowser,
  startProbe,
  startProduct,
  startXvfb,
  waitFor,
} from './desktop.mjs';

const screen = { width: 1280, height: 800 };
// The probe's green block, as a fraction of the screen.
const target = { x: 0.75, y: 0.3 };
const publicName = 'screen.quillfen.test';
const maxViewers = 3;

let xvfb, probe, direct, proxied, tunnelled, caddy, sshd, ssh, browser, folder;
let directAddresses, proxiedAddresses, proxyPort;

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The certificate served on a port, as DER bytes; null while nothing answers there.
function servedCertificate(port, servername) {
  return new Promise((resolve) => {
    const socket = connectTls({ host: '127.0.0.1', port, servername, rejectUnauthorized: false }, () => {
      const { raw } = socket.getPeerCertificate();
      socket.end();
      resolve(raw);
    });
    socket.on('error', () => resolve(null));
  });
}

// What --ignore-certificate-errors-spki-list takes: the SHA-256 of the public key, in base64.
const spkiHash = (der) =>
  createHash('sha256').update(new X509Certificate(der).publicKey.export({ type: 'spki', format: 'der' })).digest('base64');
const fingerprintOf = (der) => createHash('sha256').update(der).digest('hex').toUpperCase().match(/../g).join(':');

function startCaddy(hostPort, cert, key) {
  const config = join(folder, 'Caddyfile');
  writeFileSync(
    config,
    `{
  admin off
  auto_https disable_redirects
  skip_install_trust
}
https://${publicName}:${proxyPort} {
  tls ${cert} ${key}
  reverse_proxy /quillfen/* 127.0.0.1:${hostPort}
}
`,
  );
  const environment = { ...process.env, HOME: folder, XDG_DATA_HOME: folder, XDG_CONFIG_HOME: folder };
  return spawn('caddy', ['run', '--config', config, '--adapter', 'caddyfile'], { env: environment, stdio: 'ignore' });
}

// A private sshd on a free loopback port that lets this user in with a key made for it, and the
// tunnel `ssh -L` makes through it: `local` (an "[address]:port") to `remote`, as a person would
// run it on their own machine.
async function startTunnel(local, remote) {
  const keys = join(folder, 'ssh');
  mkdirSync(keys, { mode: 0o700 });
  for (const name of ['host', 'user']) execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', join(keys, name)]);
  copyFileSync(join(keys, 'user.pub'), join(keys, 'authorized_keys'));
  if (userInfo().uid === 0) mkdirSync('/run/sshd', { recursive: true }); // its privilege separation
  const sshPort = await freePort();
  sshd = spawn('/usr/sbin/sshd', [
    '-D', '-e', '-f', '/dev/null', '-p', String(sshPort), '-h', join(keys, 'host'),
    '-o', 'ListenAddress=127.0.0.1', '-o', `AuthorizedKeysFile=${join(keys, 'authorized_keys')}`,
    '-o', 'StrictModes=no', '-o', 'PidFile=none', '-o', 'UsePAM=no', '-o', 'AllowTcpForwarding=yes',
    '-o', 'PermitRootLogin=prohibit-password',
  ], { stdio: 'ignore' });
  await waitFor(() => reachable('127.0.0.1', sshPort), 10_000, 'sshd to listen');
  ssh = spawn('ssh', [
    '-N', '-i', join(keys, 'user'), '-p', String(sshPort), '-L', `${local}:${remote}`,
    '-o', 'BatchMode=yes', '-o', 'StrictHostKeyChecking=no', '-o', 'UserKnownHostsFile=/dev/null',
    '-o', 'ExitOnForwardFailure=yes', `${userInfo().username}@127.0.0.1`,
  ], { stdio: 'ignore' });
}

function reachable(host, port) {
  return new Promise((resolve) => {
    const socket = connect(port, host, () => (socket.end(), resolve(true)));
    socket.on('error', () => resolve(false));
  });
}

const listeningPort = (product) => Number(new URL(/^Listening on (\S+)/.exec(product.output.find((line) => line.startsWith('Listening on ')))[1]).port);

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quillfen-remote-'));
  xvfb = await startXvfb(screen.width, screen.height);
  probe = await startProbe(xvfb.display);
  direct = await startProduct(xvfb.display, null, { QUILLFEN_ADDRESS: '0.0.0.0', QUILLFEN_MAX_VIEWERS: String(maxViewers) });
  directAddresses = await direct.printed;

  proxyPort = await freePort();
  const proxyCertificate = await selfSignedCertificate([publicName]);
  writeFileSync(join(folder, 'cert.pem'), proxyCertificate.cert);
  writeFileSync(join(folder, 'key.pem'), proxyCertificate.key);
  proxied = await startProduct(xvfb.display, null, { QUILLFEN_PUBLIC_URL: `https://${publicName}:${proxyPort}/quillfen/` });
  proxiedAddresses = await proxied.printed;
  caddy = startCaddy(listeningPort(proxied), join(folder, 'cert.pem'), join(folder, 'key.pem'));
  const proxyDer = await waitFor(() => servedCertificate(proxyPort, publicName), 10_000, 'Caddy to serve');

  const directDer = await servedCertificate(Number(new URL(directAddresses.control).port));
  browser = await startBrowser([
    `--ignore-certificate-errors-spki-list=${spkiHash(directDer)},${spkiHash(proxyDer)}`,
    `--host-resolver-rules=MAP ${publicName} 127.0.0.1`,
  ]);
});

after(async () => {
  await browser?.close();
  for (const helper of [caddy, ssh, sshd]) helper?.kill();
  for (const product of [direct, proxied, tunnelled]) product?.kill();
  probe?.process.kill();
  xvfb?.process.kill();
  rmSync(folder, { recursive: true, force: true });
});

async function openPage(address) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await page.addInitScript(recordFrames);
  await page.goto(address);
  return page;
}

async function openLivePage(address) {
  const page = await openPage(address);
  await page.locator('#connection', { hasText: 'Live' }).waitFor();
  await waitFor(() => page.evaluate(() => window.framesPainted > 0), 10_000, 'a frame painted');
  return page;
}

async function clickTarget(page) {
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.click(box.x + target.x * box.width, box.y + target.y * box.height);
}

const reportsAfter = (count, key) => probe.reports.slice(count).filter((report) => key in report);

// A click on the target and typed text reach the display from `page`.
async function assertInputArrives(page) {
  const seen = probe.reports.length;
  await clickTarget(page);
  const [press] = await waitFor(() => reportsAfter(seen, 'button').length && reportsAfter(seen, 'button'), 10_000, 'the click');
  assert.equal(press.button, 1);
  assert.ok(Math.abs(press.x - target.x * screen.width) <= 2 && Math.abs(press.y - target.y * screen.height) <= 2, JSON.stringify(press));
  await page.locator('#screen').focus();
  await page.keyboard.type('ok');
  await waitFor(() => reportsAfter(seen, 'key').length >= 2, 10_000, 'the typed keys');
  assert.deepEqual(reportsAfter(seen, 'key').map((report) => report.key), [0x6f, 0x6b]);
}

let controlPage, viewPage;

test('over the host\'s own HTTPS: the browser holds the printed certificate, frames paint, a click and typed text arrive', async () => {
  assert.match(directAddresses.control, /^https:\/\//);
  controlPage = await openLivePage(directAddresses.control);
  const origin = new URL(directAddresses.control).origin;
  const session = await controlPage.context().newCDPSession(controlPage);
  // The certificate the browser took for the page, as it shows it: fetched again to be seen.
  await session.send('Network.enable');
  await controlPage.evaluate(() => fetch(location.href, { method: 'HEAD' }));
  const { tableNames } = await session.send('Network.getCertificate', { origin });
  assert.equal(fingerprintOf(Buffer.from(tableNames[0], 'base64')), directAddresses.fingerprint);
  await assertInputArrives(controlPage);
  assert.equal(await controlPage.locator('#watching').textContent(), '1 watching');
  assert.ok(await controlPage.locator('#view-only').isHidden());
});

test('a view-only page paints frames and says so, and neither its input nor hand-made commands reach the display', async () => {
  viewPage = await openLivePage(directAddresses.view);
  assert.ok(await viewPage.locator('#view-only').isVisible());
  assert.ok(await viewPage.locator('#type-text').isHidden());
  await waitFor(async () => (await controlPage.locator('#watching').textContent()) === '2 watching', 5000, 'the count on the other page');
  assert.equal(await viewPage.locator('#watching').textContent(), '2 watching');

  const seen = probe.reports.length;
  await clickTarget(viewPage);
  await viewPage.locator('#screen').focus();
  await viewPage.keyboard.type('no');
  await viewPage.mouse.wheel(0, 120);
  // The view-only secret's own socket, with commands written by hand.
  await viewPage.evaluate(
    (commands) =>
      new Promise((resolve) => {
        const socket = new WebSocket(new URL('ws', location.href).href.replace(/^http/, 'ws'));
        socket.onopen = () => {
          for (const command of commands) socket.send(JSON.stringify(command));
          setTimeout(() => (socket.close(), resolve()), 500);
        };
      }),
    [{ type: pointerCommand, x: 0.1, y: 0.1, buttons: 1 }, { type: pointerCommand, x: 0.1, y: 0.1, buttons: 0 }, { type: keyCommand, key: 0x78 }],
  );
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.deepEqual(probe.reports.slice(seen).filter((report) => 'button' in report || 'key' in report), []);
  await assertInputArrives(controlPage); // the display still takes input, from control
});

test('one viewer more than allowed is refused with a clear message on its page', async () => {
  const third = await openLivePage(directAddresses.view);
  const fourth = await openPage(directAddresses.control);
  await fourth.locator('#notice-text', { hasText: `already has ${maxViewers} viewers` }).waitFor();
  assert.ok(await fourth.locator('#retry').isVisible());
  assert.equal(await fourth.evaluate(() => window.framesPainted), 0);
  await third.close();
  await fourth.locator('#retry').click(); // room again
  await fourth.locator('#connection', { hasText: 'Live' }).waitFor();
  await fourth.close();
  await waitFor(() => direct.output.filter((line) => / viewer left /.test(line)).length >= 3, 5000, 'the leave lines');
  const comings = direct.output.filter((line) => / viewer /.test(line));
  for (const kind of ['arrived from \\S+ \\(control\\), 1 watching', 'arrived from \\S+ \\(view only\\), 2 watching', 'refused from \\S+ \\(control\\): 3 watching', 'left from \\S+ \\(view only\\), 2 watching']) {
    assert.ok(comings.some((line) => new RegExp(`^\\d{4}-\\d\\d-\\d\\dT[\\d:.]+Z viewer ${kind}`).test(line)), `${kind} in\n${comings.join('\n')}`);
  }
});

test('behind Caddy with a public address and a path prefix: the address without its slash leads to the page, frames paint, a click and typed text arrive', async () => {
  assert.match(proxiedAddresses.control, new RegExp(`^https://${publicName.replaceAll('.', '\\.')}:${proxyPort}/quillfen/[\\w-]{22}/$`));
  // Typed without its last slash, the address leads to the page under the prefix all the same.
  const page = await openLivePage(proxiedAddresses.control.slice(0, -1));
  assert.equal(page.url(), proxiedAddresses.control);
  await assertInputArrives(page);
  const comings = proxied.output.filter((line) => / viewer arrived /.test(line));
  assert.match(comings.at(-1), /viewer arrived from 127\.0\.0\.1 for 127\.0\.0\.1 \(control\), 1 watching$/);
  await page.close();
});

test('through an SSH tunnel to the host at its defaults: frames paint, a click and typed text arrive', async () => {
  tunnelled = await startProduct(xvfb.display);
  const address = new URL(tunnelled.address);
  assert.equal(address.protocol, 'http:');
  // The near end on the other loopback address: this machine plays the person's too.
  const nearEnd = `[::1]:${address.port}`;
  await startTunnel(nearEnd, `127.0.0.1:${address.port}`);
  await waitFor(() => reachable('::1', Number(address.port)), 10_000, 'the tunnel');
  const page = await openLivePage(`http://${nearEnd}${address.pathname}`);
  await assertInputArrives(page);
  await page.close();
});

test('after the host starts again, an open page stops retrying and says to ask for the new address', async () => {
  const page = await openLivePage(proxiedAddresses.view);
  const hostPort = listeningPort(proxied);
  proxied.launcher.kill('SIGTERM');
  assert.equal(await proxied.exited, 0);
  await page.locator('#connection', { hasText: 'connecting again' }).waitFor();
  proxied.remove();
  proxied = await startProduct(xvfb.display, null, {
    QUILLFEN_PUBLIC_URL: `https://${publicName}:${proxyPort}/quillfen/`,
    QUILLFEN_PORT: String(hostPort),
  });
  await page.locator('#notice-text', { hasText: 'Ask the person sharing their screen for the new one' }).waitFor({ timeout: 20_000 });
  await page.close();
});
