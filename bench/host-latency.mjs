// What a person watching feels: the time from a change on the X display to that change painted
// on the viewer's canvas, for a still screen with one change a second and for a busy screen; the
// host's CPU time per relayed frame; the page's memory over 5,000 frames.
//   node bench/host-latency.mjs            (after a plain build and npm ci)
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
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

// In the page: the time each marker colour first shows on the canvas, and binary messages received.
function watchPage() {
  window.benchFrames = 0;
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => typeof event.data !== 'string' && (window.benchFrames += 1));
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

  const sparse = await latency(page, probe, 1000);
  report.push(`sparse change (1/s): p50 ${percentile(sparse, 50).toFixed(1)} ms, p95 ${percentile(sparse, 95).toFixed(1)} ms (${sparse.length} changes)`);

  probe.tell('busy');
  await sleep(1000);
  const framesBefore = await page.evaluate(() => window.benchFrames);
  const cpuBefore = cpuMs(host);
  const busy = await latency(page, probe, 300);
  const relayed = (await page.evaluate(() => window.benchFrames)) - framesBefore;
  const cpu = cpuMs(host) - cpuBefore;
  probe.tell('still');
  report.push(`busy screen: p50 ${percentile(busy, 50).toFixed(1)} ms, p95 ${percentile(busy, 95).toFixed(1)} ms (${busy.length} changes)`);
  report.push(`host CPU, real agent: ${(cpu / relayed).toFixed(3)} ms per relayed frame (${relayed} frames, ${cpu} ms)`);

  // A real frame of this display, as the agent's JPEG quality gives it, for the stand-in agent.
  const jpegFile = join(tmpdir(), `quillfen-bench-${process.pid}.jpg`);
  const dataUrl = await page.evaluate(() => document.getElementById('screen').toDataURL('image/jpeg', 0.65));
  writeFileSync(jpegFile, Buffer.from(dataUrl.split(',')[1], 'base64'));
  await page.close();

  // 5,000 frames through the host at 100 a second from a stand-in agent.
  const fast = new HostUnderTest({ FAKE_FRAME_FILE: jpegFile, FAKE_FRAME_INTERVAL: '10' });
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
  const start = await memoryPage.evaluate(() => window.benchFrames);
  for (let next = start; next < start + memoryFrames; next += memoryFrames / 10) {
    await waitFor(() => memoryPage.evaluate((n) => window.benchFrames >= n, next), 120_000);
    samples.push((await heap()).toFixed(2));
  }
  const fastRelayed = (await memoryPage.evaluate(() => window.benchFrames)) - start;
  const fastCpu = cpuMs(fast.process.pid) - fastCpuBefore;
  report.push(`host CPU at 100 frames/s (${readFileSync(jpegFile).length} byte JPEGs): ${(fastCpu / fastRelayed).toFixed(3)} ms per relayed frame (${fastRelayed} frames)`);
  report.push(`page JS heap over ${memoryFrames} frames, MiB after GC every ${memoryFrames / 10}: ${samples.join(' ')}`);
  await fast.stop();
  rmSync(jpegFile);
} finally {
  await browser.close();
  product.launcher.kill('SIGTERM');
  await product.exited;
  product.remove();
  probe.process.kill();
  xvfb.process.kill();
}
console.log(report.join('\n'));
