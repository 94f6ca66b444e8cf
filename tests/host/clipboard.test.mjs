// The remote clipboard through a viewer server: only viewers who may control get its text, put
// theirs on it or may send a message longer than the usual limit; the limit holds for the rest.
// Through the whole host: floods either way leave it small, and the clipboard comes back after its
// X server does.
import { spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { clipboardLimit, tooLargeNotice } from '../../Host/portable/viewer/vocabulary.js';
import { startViewerServer } from '../../Host/portable/server.mjs';
import { viewerMessageLimit } from '../../Host/portable/viewer-messages.mjs';
import { viewerFolder } from '../../Host/portable/settings.mjs';
import { HostUnderTest, eventually } from './fixture.mjs';

const buildFolder = process.env.QUILLFEN_BUILD ?? new URL('../../build', import.meta.url).pathname;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A clipboard that keeps what it is given, as the bridge answers.
function fakeClipboard() {
  return {
    available: true,
    latest: { text: 'copied before' },
    given: [],
    joined: 0,
    viewerJoined() {
      this.joined += 1;
    },
    viewerLeft() {
      this.joined -= 1;
    },
    put(text) {
      if (Buffer.byteLength(text) > clipboardLimit) return tooLargeNotice;
      this.given.push(text);
      return null;
    },
  };
}

test('the clipboard is for viewers who may control, both ways', async (t) => {
  const clipboard = fakeClipboard();
  const supervisor = { state: { state: 'live' }, lastFrame: null, viewerJoined() {}, viewerLeft() {}, send: () => true };
  const server = startViewerServer({
    address: '127.0.0.1', port: 0, viewerFolder, secrets: { control: 's', view: 'v' }, supervisor, clipboard, log: () => {},
  });
  t.after(() => server.close());
  const port = await server.listen();
  const connect = (secret) =>
    new Promise((resolve, reject) => {
      const socket = new WebSocket(`ws://127.0.0.1:${port}/${secret}/ws`, { origin: `http://127.0.0.1:${port}` });
      socket.heard = []; // all but who is watching
      socket.on('message', (data, binary) => {
        const message = binary ? null : JSON.parse(data);
        if (message && !('watching' in message)) socket.heard.push(message);
      });
      socket.once('open', () => resolve(socket));
      socket.once('error', reject);
    });
  const control = await connect('s');
  const viewOnly = await connect('v');
  await eventually(() => control.heard.length >= 2 && viewOnly.heard.length >= 1);
  assert.deepEqual(control.heard[1], { clipboard: { available: true, text: 'copied before' } });
  assert.equal(clipboard.joined, 1, 'only the control viewer keeps the helper running');

  server.broadcastClipboard({ text: 'copied on the remote' });
  const large = 'é'.repeat(clipboardLimit / 2) + 'x'; // 1 MiB and a byte
  for (const socket of [control, viewOnly]) {
    socket.send(JSON.stringify({ type: 'clipboard', text: 'from a viewer' }));
    socket.send(JSON.stringify({ type: 'clipboard', text: large }));
  }
  // Told one message at a time: what comes while one is on its way may be merged into one.
  const toldSince = () => Object.assign({}, ...control.heard.slice(2).map((message) => message.clipboard));
  await eventually(() => 'refused' in toldSince());
  await sleep(200);
  assert.deepEqual(toldSince(), { text: 'copied on the remote', refused: tooLargeNotice });
  assert.deepEqual(viewOnly.heard, [{ state: 'live' }], 'a view-only viewer hears nothing of it');
  assert.deepEqual(clipboard.given, ['from a viewer']);
  assert.equal(viewOnly.readyState, WebSocket.CLOSED, 'its long message ended its connection');
  await eventually(() => clipboard.joined === 1);

  // Past the usual limit only a clipboard message goes.
  const closed = new Promise((resolve) => control.once('close', resolve));
  control.send(JSON.stringify({ type: 'key', key: 97, padding: 'x'.repeat(viewerMessageLimit) }));
  assert.equal(await closed, 1009);
  await eventually(() => clipboard.joined === 0);
});

// The host's clipboard helper (among its children, beside the agent).
function helperOf(host) {
  const commandLine = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      return ''; // ended meanwhile
    }
  };
  return host.children().find((pid) => commandLine(pid).includes('Host/bin/clipboard'));
}

const mebibyte = 1024 * 1024;
const grownBy = (before, after) => ({ heap: after.heap - before.heap, resident: after.resident - before.resident });
const small = (grown) => grown.heap < 50 * mebibyte && grown.resident < 50 * mebibyte;

test('500 MiB of clipboard text from a viewer while the helper reads nothing: the host stays small, the helper gets the first and the newest', async (t) => {
  const log = join(process.env.TMPDIR ?? '/tmp', `quillfen-clipboard-${process.pid}.log`);
  const host = new HostUnderTest({ FAKE_CLIPBOARD_LOG: log }, { inspect: true, clipboard: 'fake' });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => viewer.told.some((message) => message.clipboard?.available));
  const before = await host.memory();
  const count = 500;
  const padding = 'x'.repeat(mebibyte);
  const text = (i) => `${String(i).padStart(4, '0')} ${padding}`.slice(0, mebibyte);
  for (let i = 0; i < count; i++) {
    await new Promise((resolve) => viewer.socket.send(JSON.stringify({ type: 'clipboard', text: text(i) }), resolve));
  }
  // Every message taken in: the answer to one sent after them comes back.
  viewer.send({ type: 'clipboard', text: 'x'.repeat(clipboardLimit + 1) });
  await eventually(() => viewer.told.some((message) => message.clipboard?.refused === tooLargeNotice), 10_000);
  const grown = grownBy(before, await host.memory());
  t.diagnostic(`${count} MiB sent; the host grew by ${JSON.stringify(grown)} bytes`);
  assert.ok(small(grown), `the host grew by ${JSON.stringify(grown)}`);

  const written = () => {
    try {
      return readFileSync(log, 'utf8').split('\n').filter(Boolean);
    } catch {
      return [];
    }
  };
  t.after(() => rmSync(log, { force: true }));
  process.kill(helperOf(host), 'SIGUSR1');
  await eventually(() => written().length >= 2, 10_000);
  await sleep(300);
  assert.deepEqual(written(), [text(0), text(count - 1)].map((sent) => sent.slice(0, 16)));
  assert.equal(viewer.socket.readyState, WebSocket.OPEN);
});

test('text copied on the remote every 20 ms while a viewer reads nothing: the host stays small, the viewer then gets the newest', async (t) => {
  const host = new HostUnderTest({ FAKE_COPY_BYTES: String(mebibyte), FAKE_COPY_INTERVAL: '20' }, { inspect: true, clipboard: 'fake' });
  t.after(() => host.stop());
  const copied = (viewer) => viewer.told.filter((message) => typeof message.clipboard?.text === 'string');
  const number = (message) => Number.parseInt(message.clipboard.text, 10);
  const reading = await host.viewer();
  const stalled = await host.viewer();
  await eventually(() => copied(stalled).length > 0);
  stalled.socket.pause();
  await sleep(1000);
  const before = await host.memory();
  const start = copied(reading).length;
  await sleep(10_000);
  const flowed = copied(reading).length - start;
  const grown = grownBy(before, await host.memory());
  stalled.socket.resume();
  const latest = number(copied(reading).at(-1));
  await eventually(() => number(copied(stalled).at(-1)) >= latest);
  t.diagnostic(`${flowed} texts of 1 MiB reached the reading viewer in 10 s; the host grew by ${JSON.stringify(grown)} bytes; ` +
    `the stalled viewer got ${copied(stalled).length} texts`);
  assert.ok(small(grown), `the host grew by ${JSON.stringify(grown)}`);
  assert.ok(flowed > 100, `${flowed} texts flowed`);
  assert.ok(copied(stalled).length < flowed / 4, `the stalled viewer got ${copied(stalled).length}`);
});

// An X server on `display` (":N"), or one on a free display when none is named, with `extra`
// arguments; resolves once it takes clients.
async function startXvfb(display = null, extra = []) {
  const server = spawn('Xvfb', [...(display ? [display] : []), '-displayfd', '3', '-screen', '0', '640x480x24', '-nolisten', 'tcp', ...extra], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    createInterface({ input: server.stdio[3] }).once('line', resolve);
    let why = '';
    server.stderr.on('data', (chunk) => (why += chunk));
    server.once('exit', () => reject(new Error(`Xvfb did not start: ${why}`)));
  });
  return { display: `:${number}`, process: server };
}

// Kills the X server and starts another at once on its display (the number stays ours but for
// that moment), with `extra` arguments.
async function restartXvfb(xvfb, extra = []) {
  xvfb.process.kill('SIGKILL');
  await new Promise((resolve) => xvfb.process.once('exit', resolve));
  return startXvfb(xvfb.display, extra);
}

// Another X client's side of the clipboard: the product's own helper, started apart.
function startClipboardClient(display) {
  const child = spawn(join(buildFolder, 'bin/clipboard'), [], { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'ignore'] });
  const heard = [];
  createInterface({ input: child.stdout }).on('line', (line) => heard.push(JSON.parse(line)));
  return { heard, copy: (text) => child.stdin.write(JSON.stringify({ text }) + '\n'), stop: () => child.kill() };
}

test('the clipboard works again once its X server, killed, is back on the same display, and at once when the agent starts again', async (t) => {
  let xvfb = await startXvfb();
  t.after(() => xvfb.process.kill());
  const host = new HostUnderTest({ DISPLAY: xvfb.display }, { clipboard: join(buildFolder, 'bin/clipboard') });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  const heard = (text) => viewer.told.some((message) => message.clipboard?.text === text);
  const bothWays = async (round) => {
    const other = startClipboardClient(xvfb.display);
    try {
      await eventually(() => other.heard.some((message) => message.ready));
      other.copy(`copied on the remote, round ${round}`);
      await eventually(() => heard(`copied on the remote, round ${round}`), 10_000);
      viewer.send({ type: 'clipboard', text: `from the viewer, round ${round}` });
      await eventually(() => other.heard.some((message) => message.text === `from the viewer, round ${round}`), 10_000);
    } finally {
      other.stop();
    }
  };
  // Once the agent is live, the helper comes back by its own restarts, not the agent's start.
  await eventually(() => viewer.told.some((message) => message.clipboard?.available) && viewer.states.at(-1)?.state === 'live');
  await bothWays(1);

  const helper = helperOf(host);
  const killed = Date.now();
  xvfb = await restartXvfb(xvfb);
  await bothWays(2);
  assert.notEqual(helperOf(host), helper, 'it ended with its display');
  t.diagnostic(`the clipboard worked again ${Date.now() - killed} ms after the X server was killed`);

  // For 8 s a server the helper cannot use (no XFIXES) stands in: by then the helper's restarts
  // come 8 s apart (after 1, 2 and 4 s), and the agent's new start, well before the next, brings
  // it back.
  xvfb = await restartXvfb(xvfb, ['-extension', 'XFIXES']);
  await sleep(8000);
  xvfb = await restartXvfb(xvfb);
  const [agent] = host.children().filter((pid) => pid !== helperOf(host));
  process.kill(agent, 'SIGKILL');
  const agentKilled = Date.now();
  await eventually(() => viewer.states.at(-1)?.state === 'restarting');
  await eventually(() => viewer.states.at(-1)?.state === 'live');
  await bothWays(3);
  const back = Date.now() - agentKilled;
  t.diagnostic(`the clipboard worked again ${back} ms after the agent was killed, with the X server back`);
  assert.ok(back < 5000, `${back} ms`);
  assert.ok(!viewer.told.some((message) => message.clipboard?.refused), JSON.stringify(viewer.told));
});
