// What a person watching feels: the time from a change on the X display to that change painted
// on the viewer's canvas, for a still screen with one change a second and for a busy screen; the
// bytes the page gets per frame; the host's CPU time per relayed frame; the page's memory over
// 5,000 frames.
//   node bench/host-latency.mjs            (after a plain build and npm ci)
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { FrameAssembler } from '../Host/portable/viewer/frame-delta.js';
import { processesUnder, startBrowser, startProbe, startProduct, startXvfb, waitFor } from '../tests/host/desktop.mjs';
import { HostUnderTest } from '../tests/host/fixture.mjs';

const changes = Number(process.env.CHANGES ?? 30);
const memoryFrames = Number(process.env.FRAMES ?? 5000);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((p / 100) * values.length))];
const cpuMs = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100; // utime + stime, in ticks of 10 ms
};

// In the page: the time each marker colour first shows on the canvas, and the binary messages
// received with their bytes.
function watchPage() {
  window.benchFrames = 0;
  window.benchBytes = 0;
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data === 'string') return;
        window.benchFrames += 1;
        window.benchBytes += event.data.byteLength;
      });
    }
  };
  window.benchSeen = [];
  document.addEventListener('DOMContentLoaded', () => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    let last = null;
    canvas.addEventListener('framepainted', () => {
      const [r, g] = context.getImageData(Math.floor(canvas.width * 0.75), Math.floor(canvas.height * 0.65), 1, 1).data;
      const yellow = r > 200 && g > 200;
      if (yellow !== last) window.benchSeen.push({ yellow, at: performance.timeOrigin + performance.now() });
      last = yellow;
    });
  });
}

const received = (page) => page.evaluate(() => ({ frames: window.benchFrames, bytes: window.benchBytes }));
const bytesPerFrame = (before, after) => ((after.bytes - before.bytes) / (after.frames - before.frames)).toFixed(0);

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

async function latency(page, probe, interval) {
  const results = [];
  for (let i = 0; i < changes; i++) {
    const seen = await page.evaluate(() => window.benchSeen.length);
    const reports = probe.reports.length;
    probe.tell('flip');
    const flip = await waitFor(() => probe.reports.slice(reports).find((r) => 'flipped' in r));
    const shown = await waitFor(() => page.evaluate((n) => window.benchSeen[n], seen), 5000);
    results.push(shown.at - flip.at);
    await sleep(interval);
  }
  return results;
}

const xvfb = await startXvfb(1440, 900);
const probe = await startProbe(xvfb.display);
const product = await startProduct(xvfb.display);
const browser = await startBrowser();
const host = processesUnder(product.folder).find((p) => p.commandLine.includes('desktop.mjs')).pid;
const report = [];
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await page.addInitScript(watchPage);
  await page.goto(product.address);
  await page.locator('#connection', { hasText: 'Live' }).waitFor();
  await sleep(1500);

  const opening = await received(page);
  const sparse = await latency(page, probe, 1000);
  const sparseAfter = await received(page);
  report.push(`sparse change (1/s): p50 ${percentile(sparse, 50).toFixed(1)} ms, p95 ${percentile(sparse, 95).toFixed(1)} ms (${sparse.length} changes)`);
  report.push(`bytes to the page: ${opening.bytes} in the first ${opening.frames} frame(s), ${bytesPerFrame(opening, sparseAfter)} per frame while the marker flips`);

  probe.tell('busy');
  await sleep(1000);
  const busyBefore = await received(page);
  const cpuBefore = cpuMs(host);
  const busy = await latency(page, probe, 300);
  const busyAfter = await received(page);
  const relayed = busyAfter.frames - busyBefore.frames;
  const cpu = cpuMs(host) - cpuBefore;
  const frames = await agentFrames(product.address);
  probe.tell('still');
  report.push(`busy screen: p50 ${percentile(busy, 50).toFixed(1)} ms, p95 ${percentile(busy, 95).toFixed(1)} ms (${busy.length} changes), ${bytesPerFrame(busyBefore, busyAfter)} bytes per frame to the page`);
  report.push(`host CPU, real agent: ${(cpu / relayed).toFixed(3)} ms per relayed frame (${relayed} frames, ${cpu} ms)`);
  await page.close();

  // Two frames of the busy screen in turn, for the stand-in agent.
  const folder = mkdtempSync(join(tmpdir(), 'quillfen-bench-'));
  const jpegFiles = frames.map((jpeg, i) => {
    writeFileSync(join(folder, `${i}.jpg`), jpeg);
    return join(folder, `${i}.jpg`);
  });

  // 5,000 frames through the host at 100 a second from a stand-in agent.
  const fast = new HostUnderTest({ FAKE_FRAME_FILE: jpegFiles.join(':'), FAKE_FRAME_INTERVAL: '10' });
  const memoryPage = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await memoryPage.addInitScript(watchPage);
  const cdp = await memoryPage.context().newCDPSession(memoryPage);
  await cdp.send('Performance.enable');
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'JSHeapUsedSize').value / 1024 / 1024;
  };
  await memoryPage.goto((await fast.address).href);
  await waitFor(() => memoryPage.evaluate(() => window.benchFrames > 50));
  const samples = [];
  const fastCpuBefore = cpuMs(fast.process.pid);
  const start = await received(memoryPage);
  for (let next = start.frames; next < start.frames + memoryFrames; next += memoryFrames / 10) {
    await waitFor(() => memoryPage.evaluate((n) => window.benchFrames >= n, next), 120_000);
    samples.push((await heap()).toFixed(2));
  }
  const end = await received(memoryPage);
  const fastRelayed = end.frames - start.frames;
  const fastCpu = cpuMs(fast.process.pid) - fastCpuBefore;
  const sizes = frames.map((jpeg) => jpeg.length).join(' and ');
  report.push(`host CPU at 100 frames/s (${sizes} byte JPEGs in turn): ${(fastCpu / fastRelayed).toFixed(3)} ms per relayed frame (${fastRelayed} frames), ${bytesPerFrame(start, end)} bytes per frame to the page`);
  report.push(`page JS heap over ${memoryFrames} frames, MiB after GC every ${memoryFrames / 10}: ${samples.join(' ')}`);
  await fast.stop();
  rmSync(folder, { recursive: true });
} finally {
  await browser.close();
  product.launcher.kill('SIGTERM');
  await product.exited;
  product.remove();
  probe.process.kill();
  xvfb.process.kill();
}
console.log(report.join('\n'));
