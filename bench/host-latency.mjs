// What a person watching sees: the time from a change on the X display to that change on the
// viewer's canvas, found as an outside observer finds it (the canvas read at every animation
// frame), for a still screen with one change a second and for a busy one; the same to the page's
// 'framepainted' event; the bytes the page gets per frame; the CPU per frame of the agent, the
// host and the browser on the busy screen, with nothing reading the canvas; the page's memory
// over 5,000 frames.
//
//   node bench/host-latency.mjs                      (after a plain build and npm ci)
//   node bench/host-latency.mjs --against DIR        (and another checkout, built, side by side)
//
// The screen is a 1920x1080 Xvfb painted by bench_screen (the side-by-side benchmark's desktop),
// scaled to 1280x720 frames. A change is a frame number painted in the top-left corner; the page
// reads it back from the canvas. With --against, the two products take turns, round after round,
// each going first in turn, on the same screen and browser build.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import WebSocket from 'ws';
import { FrameAssembler } from '../Host/portable/viewer/frame-delta.js';
import { processesUnder, startBrowser, startProduct, startXvfb, waitFor } from '../tests/host/desktop.mjs';
import { HostUnderTest } from '../tests/host/fixture.mjs';

const { values: options } = parseArgs({ options: { against: { type: 'string' } } });
const repo = fileURLToPath(new URL('../', import.meta.url));
const build = process.env.QUILLFEN_BUILD ?? join(repo, 'build');
const rounds = Number(process.env.ROUNDS ?? 3);
const changes = Number(process.env.CHANGES ?? 15); // a round, one a second
const busySeconds = Number(process.env.BUSY ?? 6); // a round, after a second's warm-up
const memoryFrames = Number(process.env.FRAMES ?? 5000); // 0: no memory run
const screen = { width: 1920, height: 1080 };
const viewport = { width: 1100, height: 760 };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((p / 100) * values.length))];
const ticksPerSecond = 100; // of /proc/PID/stat's times
const cpuMs = (pid) => {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond; // utime + stime
  } catch {
    return 0; // gone
  }
};
const parentOf = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
  } catch {
    return 0;
  }
};
// The browser's processes: Chromium's below this one.
function browserProcesses() {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number)) {
    let comm;
    try {
      comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      continue;
    }
    if (!comm.startsWith('chrom')) continue;
    for (let up = parentOf(pid); up > 1; up = parentOf(up)) {
      if (up === process.pid) {
        found.push(pid);
        break;
      }
    }
  }
  return found;
}
const cpuOf = (pids) => pids.reduce((sum, pid) => sum + cpuMs(pid), 0);

// bench_screen's steady clock is CLOCK_MONOTONIC, as process.hrtime's; the page's times are wall
// clock, as performance.timeOrigin + performance.now() here.
const wallOffset = performance.timeOrigin + performance.now() - Number(process.hrtime.bigint()) / 1e6;
const wallOf = (monotonicNs) => monotonicNs / 1e6 + wallOffset;

// The animated screen: each number it paints, with the wall time just before the painting.
function startScreen(display) {
  const client = spawn(join(build, 'bin/bench_screen'), ['still'], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const painted = new Map();
  createInterface({ input: client.stdout }).on('line', (line) => {
    const [number, at] = line.split(' ').map(Number);
    painted.set(number, wallOf(at));
  });
  return { client, painted, tell: (command) => client.stdin.write(command + '\n') };
}

// In the page: the frame number the canvas shows, read at every animation frame and at every
// 'framepainted' event, each time it changes, with the time; and the binary messages received
// with their bytes. The number is read as bench/FrameStamp.h reads it; without `readsCanvas`
// only the messages are counted, and the page holds nothing more.
function watchPage({ screenWidth, readsCanvas }) {
  const bits = 16;
  const cell = 48; // screen pixels
  const dark = 80;
  const light = 176;
  window.bench = { frames: 0, bytes: 0, seen: [], painted: [] };
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data === 'string') return;
        window.bench.frames += 1;
        window.bench.bytes += event.data.byteLength;
      });
    }
  };
  const now = () => performance.timeOrigin + performance.now();
  if (!readsCanvas) return;
  document.addEventListener('DOMContentLoaded', () => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const numberShown = () => {
      const scale = canvas.width / screenWidth;
      const width = Math.ceil(bits * cell * scale);
      const height = Math.ceil(2 * cell * scale);
      const pixels = context.getImageData(0, 0, width, height).data;
      const reach = Math.floor((cell * scale) / 4);
      const level = (x, y) => {
        let sum = 0;
        let count = 0;
        for (let dy = -reach; dy <= reach; dy++) {
          for (let dx = -reach; dx <= reach; dx++, count++) {
            const at = ((y + dy) * width + x + dx) * 4;
            sum += (pixels[at] * 299 + pixels[at + 1] * 587 + pixels[at + 2] * 114) / 1000;
          }
        }
        return sum / count;
      };
      let number = 0;
      for (let bit = 0; bit < bits; bit++) {
        const x = Math.floor((bit * cell + cell / 2) * scale);
        const levels = [0, 1].map((row) => level(x, Math.floor((row * cell + cell / 2) * scale)));
        if (levels.some((l) => l > dark && l < light)) return null;
        const set = levels[0] >= light;
        if (set === levels[1] >= light) return null;
        if (set) number |= 1 << bit;
      }
      return number;
    };
    const recordInto = (list) => {
      let last = null;
      return () => {
        const number = numberShown();
        if (number !== null && number !== last) list.push({ number, at: now() });
        last = number;
      };
    };
    canvas.addEventListener('framepainted', recordInto(window.bench.painted));
    const poll = recordInto(window.bench.seen);
    window.bench.polling = true;
    const everyFrame = () => {
      if (!window.bench.polling) return;
      poll();
      requestAnimationFrame(everyFrame);
    };
    requestAnimationFrame(everyFrame);
  });
}

const received = (page) => page.evaluate(() => ({ frames: window.bench.frames, bytes: window.bench.bytes }));
const bytesPerFrame = (before, after) => (after.bytes - before.bytes) / Math.max(1, after.frames - before.frames);

// For each number painted, the time until the page first showed it or a later one.
function latencies(numbers, painted, shown) {
  const times = [];
  for (const number of numbers) {
    const first = shown.find((record) => record.number >= number);
    if (first) times.push(first.at - painted.get(number));
  }
  return times;
}

// One product's round: its own browser, a still screen with a change a second, then a busy one.
async function measure(name, checkout, display, screenClient, results) {
  const product = await startProduct(display, checkout);
  const browser = await startBrowser();
  try {
    const page = await browser.newPage({ viewport });
    await page.addInitScript(watchPage, { screenWidth: screen.width, readsCanvas: true });
    await page.goto(product.address);
    await page.locator('#connection', { hasText: 'Live' }).waitFor();
    await waitFor(() => page.evaluate(() => window.bench.seen.length > 0));
    await sleep(1000);
    const { painted } = screenClient;

    const sparseNumbers = [];
    const opening = await received(page);
    for (let i = 0; i < changes; i++) {
      const next = Math.max(...painted.keys()) + 1;
      screenClient.tell('stamp');
      await waitFor(() => painted.has(next));
      sparseNumbers.push(next);
      // Nothing asks the page anything meanwhile: its main thread is the viewer's alone.
      await sleep(1000 - (performance.timeOrigin + performance.now() - painted.get(next)));
    }
    const sparseEnd = await received(page);

    // Busy: first the latency, the canvas read at every animation frame; then the CPU, the page
    // left to the viewer alone.
    screenClient.tell('busy');
    await sleep(1000);
    const busyFirst = Math.max(...painted.keys()) + 1;
    await sleep(busySeconds * 1000);
    const busyLast = Math.max(...painted.keys());
    await page.evaluate(() => (window.bench.polling = false));
    await sleep(500);
    const agent = processesUnder(product.folder).find((p) => p.commandLine.includes('Host/bin/agent')).pid;
    const host = processesUnder(product.folder).find((p) => p.commandLine.includes('desktop.mjs')).pid;
    const usage = async () => ({ ...(await received(page)), agent: cpuMs(agent), host: cpuMs(host), browser: cpuOf(browserProcesses()) });
    const before = await usage();
    await sleep(busySeconds * 1000);
    const after = await usage();
    screenClient.tell('still');
    await sleep(500);

    const { seen, painted: paintEvents } = await page.evaluate(() => window.bench);
    const sparseSeen = latencies(sparseNumbers, painted, seen);
    if (sparseSeen.length < sparseNumbers.length) throw new Error(`${name}: a change never showed`);
    const busyNumbers = Array.from({ length: busyLast - busyFirst + 1 }, (_, i) => busyFirst + i);
    const frames = after.frames - before.frames;
    const into = results.get(name);
    into.sparseSeen.push(...sparseSeen);
    into.sparsePainted.push(...latencies(sparseNumbers, painted, paintEvents));
    into.busySeen.push(...latencies(busyNumbers, painted, seen));
    into.sparseBytes.push(bytesPerFrame(opening, sparseEnd));
    into.busyBytes.push(bytesPerFrame(before, after));
    into.busyRate.push(frames / busySeconds);
    for (const part of ['agent', 'host', 'browser']) into[part].push((after[part] - before[part]) / frames);
  } finally {
    await browser.close();
    product.launcher.kill('SIGTERM');
    await product.exited;
    product.remove();
  }
}

// Two frames of the agent, as a viewer rebuilds them, from a connection of its own to the host.
async function agentFrames(address) {
  const socket = new WebSocket(new URL('ws', address).href.replace('http:', 'ws:'), { origin: new URL(address).origin });
  const assembler = new FrameAssembler();
  const frames = [];
  socket.on('message', (data, isBinary) => {
    if (!isBinary || frames.length === 2) return;
    const jpeg = Buffer.from(assembler.take(data));
    if (!frames[0]?.equals(jpeg)) frames.push(jpeg);
  });
  await waitFor(() => frames.length === 2);
  socket.close();
  return frames;
}

// 5,000 frames through the host at 100 a second from a stand-in agent sending two frames of the
// busy screen in turn: the host's CPU per frame and the page's heap.
async function memoryRun(display, screenClient) {
  const product = await startProduct(display);
  screenClient.tell('busy');
  const frames = await agentFrames(product.address);
  screenClient.tell('still');
  product.launcher.kill('SIGTERM');
  await product.exited;
  product.remove();
  const folder = mkdtempSync(join(tmpdir(), 'quillfen-bench-'));
  const jpegFiles = frames.map((jpeg, i) => {
    writeFileSync(join(folder, `${i}.jpg`), jpeg);
    return join(folder, `${i}.jpg`);
  });
  const fast = new HostUnderTest({ FAKE_FRAME_FILE: jpegFiles.join(':'), FAKE_FRAME_INTERVAL: '10' });
  const browser = await startBrowser();
  try {
    const page = await browser.newPage({ viewport });
    await page.addInitScript(watchPage, { screenWidth: screen.width, readsCanvas: false });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const { metrics } = await cdp.send('Performance.getMetrics');
      return metrics.find((m) => m.name === 'JSHeapUsedSize').value / 1024 / 1024;
    };
    await page.goto((await fast.address).href);
    await waitFor(() => page.evaluate(() => window.bench.frames > 50));
    const samples = [];
    const cpuBefore = cpuMs(fast.process.pid);
    const start = await received(page);
    for (let next = start.frames; next < start.frames + memoryFrames; next += memoryFrames / 10) {
      await waitFor(() => page.evaluate((n) => window.bench.frames >= n, next), 120_000);
      samples.push((await heap()).toFixed(2));
    }
    const end = await received(page);
    const relayed = end.frames - start.frames;
    const cpu = cpuMs(fast.process.pid) - cpuBefore;
    const sizes = frames.map((jpeg) => jpeg.length).join(' and ');
    return [
      `host CPU at 100 frames/s (${sizes} byte JPEGs in turn): ${(cpu / relayed).toFixed(3)} ms per relayed frame ` +
        `(${relayed} frames), ${bytesPerFrame(start, end).toFixed(0)} bytes per frame to the page`,
      `page JS heap over ${memoryFrames} frames, MiB after GC every ${memoryFrames / 10}: ${samples.join(' ')}`,
    ];
  } finally {
    await browser.close();
    await fast.stop();
    rmSync(folder, { recursive: true });
  }
}

const median = (values) => percentile(values, 50);
const rows = [
  ['sparse change to canvas (seen at an animation frame), p50 (ms)', (r) => percentile(r.sparseSeen, 50).toFixed(1)],
  ['sparse change to canvas (seen at an animation frame), p95 (ms)', (r) => percentile(r.sparseSeen, 95).toFixed(1)],
  ["sparse change to 'framepainted', p50 (ms)", (r) => percentile(r.sparsePainted, 50).toFixed(1)],
  ["sparse change to 'framepainted', p95 (ms)", (r) => percentile(r.sparsePainted, 95).toFixed(1)],
  ['busy change to canvas, p50 (ms)', (r) => percentile(r.busySeen, 50).toFixed(1)],
  ['busy change to canvas, p95 (ms)', (r) => percentile(r.busySeen, 95).toFixed(1)],
  ['frames to the page per second, busy', (r) => median(r.busyRate).toFixed(2)],
  ['bytes to the page per frame, sparse', (r) => median(r.sparseBytes).toFixed(0)],
  ['bytes to the page per frame, busy', (r) => median(r.busyBytes).toFixed(0)],
  ['agent CPU per frame, busy (ms)', (r) => median(r.agent).toFixed(2)],
  ['host CPU per frame, busy (ms)', (r) => median(r.host).toFixed(2)],
  ['browser CPU per frame, busy (ms, all its processes)', (r) => median(r.browser).toFixed(2)],
];

const products = [['this checkout', null]];
if (options.against) products.push([basename(resolve(options.against)), resolve(options.against)]);
const results = new Map(
  products.map(([name]) => [
    name,
    { sparseSeen: [], sparsePainted: [], busySeen: [], sparseBytes: [], busyBytes: [], busyRate: [], agent: [], host: [], browser: [] },
  ]),
);
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 2).join(', ');
const loadBefore = load();
execFileSync('cmake', ['--build', build, '--target', 'bench_screen'], { stdio: 'ignore' });
const xvfb = await startXvfb(screen.width, screen.height);
const screenClient = startScreen(xvfb.display);
const report = [];
try {
  await waitFor(() => screenClient.painted.size > 0);
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? products : [...products].reverse();
    for (const [name, checkout] of order) {
      console.error(`round ${round + 1} of ${rounds}: ${name}`);
      await measure(name, checkout, xvfb.display, screenClient, results);
    }
  }
  if (rounds > 0) tabulate();
  if (memoryFrames > 0) report.push('', ...(await memoryRun(xvfb.display, screenClient)));
} finally {
  screenClient.client.stdin.end();
  xvfb.process.kill();
}
console.log(report.join('\n').trim());

function tabulate() {
  report.push(`| ${rounds} rounds | ${products.map(([name]) => name).join(' | ')} |`, `|---|${products.map(() => '---:|').join('')}`);
  for (const [label, figure] of rows) report.push(`| ${label} | ${products.map(([name]) => figure(results.get(name))).join(' | ')} |`);
  const sampleCount = (name) => `${results.get(name).sparseSeen.length} sparse and ${results.get(name).busySeen.length} busy changes`;
  report.push(
    '',
    `Xvfb ${screen.width}x${screen.height}, frames 1280x720, ${products.map(([name]) => `${name}: ${sampleCount(name)}`).join('; ')}; ` +
      `busy ${busySeconds} s a round. Load average (1, 5 min) before: ${loadBefore}; after: ${load()}.`,
  );
}
