// The product in use, for the browser tests and the latency benchmark: a private Xvfb with the
// test's X client on it, a product folder made by scripts/make-product.sh, its launcher, headless
// Chromium (Debian's) driven by playwright-core, and what the tests watch in the page.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const build = process.env.QUILLFEN_BUILD ?? join(repo, 'build');

function lines(stream, onLine) {
  createInterface({ input: stream }).on('line', onLine);
}

export async function startXvfb(width, height) {
  // Without -noreset, as a real server: when its last client leaves it resets itself.
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    lines(server.stdio[3], resolve);
    server.on('exit', () => reject(new Error('Xvfb did not start')));
  });
  return { display: `:${number}`, process: server };
}

// The X client: what it reports, as parsed lines.
export async function startProbe(display) {
  const probe = spawn(join(build, 'bin/desktop_probe'), [], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const reports = [];
  const ready = new Promise((resolve) => {
    lines(probe.stdout, (line) => {
      const report = JSON.parse(line);
      reports.push(report);
      if (report.ready) resolve(report);
    });
  });
  const { width, height } = await ready;
  return {
    process: probe,
    width,
    height,
    reports,
    tell: (command) => probe.stdin.write(command + '\n'),
  };
}

// Every process whose command line names the folder: the host and the agent of that product.
export function processesUnder(folder) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const commandLine = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (commandLine.includes(folder)) found.push({ pid: Number(pid), commandLine: commandLine.replaceAll('\0', ' ') });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// The product of this checkout, or of `checkout` (another one, with its build in build/), with
// `environment` added to the launcher's.
export async function startProduct(display, checkout = null, environment = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'quillfen product '));
  const source = checkout ?? repo;
  const launcherPath = execFileSync(join(source, 'scripts/make-product.sh'), [folder], {
    encoding: 'utf8',
    env: { ...process.env, QUILLFEN_BUILD: checkout ? join(checkout, 'build') : build },
  }).trim();
  const launcher = spawn(launcherPath, [], {
    env: { ...process.env, DISPLAY: display, QUILLFEN_PORT: '0', ...environment },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const output = [];
  const exited = new Promise((resolve) => launcher.on('exit', (code, signal) => resolve(signal ?? code)));
  // The first address printed, as soon as it is; all of them (and the fingerprint, printed after
  // the view-only line when a certificate was made at start) once they are out.
  const addresses = {};
  let fingerprint = null;
  let printed;
  const allPrinted = new Promise((resolve) => (printed = resolve));
  const madeCertificate = (view) =>
    view.startsWith('https:') && !environment.QUILLFEN_TLS_CERT && !environment.QUILLFEN_PUBLIC_URL;
  const address = await new Promise((resolve, reject) => {
    lines(launcher.stdout, (line) => {
      output.push(line);
      const found = /https?:\/\/\S+/.exec(line)?.[0];
      if (line.startsWith('Quillfen is sharing this screen at ')) addresses.control = found;
      if (line.startsWith('View only: ')) addresses.view = found;
      if (found && !line.startsWith('Listening on ')) resolve(found);
      fingerprint ??= /^Certificate SHA-256 fingerprint: (\S+)$/.exec(line)?.[1] ?? null;
      if (addresses.view && (fingerprint || !madeCertificate(addresses.view))) printed({ ...addresses, fingerprint });
    });
    exited.then(() => reject(new Error('the launcher ended before printing an address')));
  });
  return {
    folder,
    launcher,
    address,
    printed: allPrinted,
    output,
    exited,
    remove: () => rmSync(folder, { recursive: true, force: true }),
    // Ends the launcher and whatever of the product outlives it, then removes the folder. The host
    // ends by itself once its launcher is gone, so a process found may be gone when it is killed.
    kill() {
      launcher.kill('SIGKILL');
      for (const { pid } of processesUnder(folder)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch (error) {
          if (error.code !== 'ESRCH') throw error;
        }
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// A viewer's socket on the page at `pageAddress`, without a browser: the states the host tells it,
// its close, and a way to send commands.
export async function connectViewer(pageAddress) {
  const address = new URL('ws', pageAddress);
  address.protocol = 'ws:';
  const socket = new WebSocket(address, { origin: new URL(pageAddress).origin });
  const states = [];
  socket.on('message', (data, isBinary) => {
    const message = isBinary ? null : JSON.parse(data);
    if (message && 'state' in message) states.push(message.state);
  });
  const closed = new Promise((resolve) => socket.once('close', resolve));
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  return { socket, states, closed, send: (command) => socket.send(JSON.stringify(command)) };
}

// Playwright gives every launch a fresh profile of its own (the --user-data-dir). `extraArgs`,
// e.g. the certificates to trust and the names to resolve.
export function startBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...extraArgs,
    ],
  });
}

export async function waitFor(condition, timeout = 10_000, what = String(condition)) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// In the page, before its scripts: the size of every binary message from the host, in order, and
// the frames painted.
export function recordFrames() {
  window.frameSizes = [];
  window.framesPainted = 0;
  document.addEventListener('DOMContentLoaded', () => {
    document.getElementById('screen').addEventListener('framepainted', () => (window.framesPainted += 1));
  });
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data !== 'string') window.frameSizes.push(event.data.byteLength);
      });
    }
  };
}

// In the page, before its scripts: every image starts loading `milliseconds` late, as if its
// decoding took that much longer.
export function slowDecoding(milliseconds) {
  const source = Object.getOwnPropertyDescriptor(window.HTMLImageElement.prototype, 'src');
  Object.defineProperty(window.HTMLImageElement.prototype, 'src', {
    ...source,
    set(address) {
      setTimeout(() => source.set.call(this, address), milliseconds);
    },
  });
}

// The host's newest frame as a viewer that joins now gets it: the whole JPEG.
export async function hostFrame(pageAddress) {
  const address = new URL('ws', pageAddress);
  address.protocol = address.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(address, { origin: new URL(pageAddress).origin, rejectUnauthorized: false });
  const frame = await new Promise((resolve, reject) => {
    socket.on('message', (data, isBinary) => isBinary && resolve(Buffer.from(data)));
    socket.on('error', reject);
  });
  socket.close();
  return frame;
}

// In the page: how many canvas pixels differ in colour from the JPEG (base64) decoded whole;
// Infinity when the canvas has another size.
async function pixelsUnlike(base64) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
  const whole = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d', { alpha: false });
  whole.drawImage(bitmap, 0, 0);
  const canvas = document.getElementById('screen');
  if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) return Infinity;
  const expected = whole.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const painted = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let unlike = 0;
  for (let at = 0; at < expected.length; at += 4) {
    if (expected[at] !== painted[at] || expected[at + 1] !== painted[at + 1] || expected[at + 2] !== painted[at + 2]) unlike += 1;
  }
  return unlike;
}

// Once no frame has come to `page` (recording its frames) or been painted for a while, how many
// canvas pixels differ from the host's newest frame. `page` is playwright's or Firefox's.
export async function unlikeHostFrame(page, pageAddress) {
  const counts = () => page.evaluate(() => `${window.frameSizes.length} ${window.framesPainted}`);
  for (let seen = null; seen !== (await counts()); ) {
    seen = await counts();
    await new Promise((resolve) => setTimeout(resolve, 800));
  }
  return page.evaluate(pixelsUnlike, (await hostFrame(pageAddress)).toString('base64'));
}

// `slow` shows the product at `pageAddress`, records its frames and decodes slowly: frames come
// faster than it decodes them, and each paint must bring the canvas to the newest frame, with the
// rows changed in the frames it never painted.
export async function checkSlowPageCatchesUp(slow, probe, pageAddress) {
  probe.tell('busy');
  await new Promise((resolve) => setTimeout(resolve, 800));
  probe.tell('flip');
  await new Promise((resolve) => setTimeout(resolve, 500));
  probe.tell('still');
  assert.equal(await unlikeHostFrame(slow, pageAddress), 0, 'after frames that came while it decoded');
  const { received, painted } = await slow.evaluate(() => ({ received: window.frameSizes.length, painted: window.framesPainted }));
  assert.ok(painted < received, `${painted} paints for ${received} frames: some frames were never painted alone`);
}
