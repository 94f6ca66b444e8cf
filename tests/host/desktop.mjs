// The product in use, for the browser test and the latency benchmark: a private Xvfb with the
// test's X client on it, a product folder made by scripts/make-product.sh, its launcher, and
// headless Chromium (Debian's) driven by playwright-core.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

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

export async function startProduct(display) {
  const folder = mkdtempSync(join(tmpdir(), 'quillfen product '));
  const launcherPath = execFileSync(join(repo, 'scripts/make-product.sh'), [folder], {
    encoding: 'utf8',
    env: { ...process.env, QUILLFEN_BUILD: build },
  }).trim();
  const launcher = spawn(launcherPath, [], {
    env: { ...process.env, DISPLAY: display, QUILLFEN_PORT: '0' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const output = [];
  const exited = new Promise((resolve) => launcher.on('exit', (code, signal) => resolve(signal ?? code)));
  const address = await new Promise((resolve, reject) => {
    lines(launcher.stdout, (line) => {
      output.push(line);
      const found = /http:\/\/\S+/.exec(line);
      if (found) resolve(found[0]);
    });
    exited.then(() => reject(new Error('the launcher ended before printing an address')));
  });
  return {
    folder,
    launcher,
    address,
    output,
    exited,
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

// Playwright gives every launch a fresh profile of its own (the --user-data-dir).
export function startBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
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
