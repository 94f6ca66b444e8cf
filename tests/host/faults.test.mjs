import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startViewerServer } from '../../Host/portable/server.mjs';
import { viewerMessageLimit } from '../../Host/portable/viewer-messages.mjs';
import { viewerFolder } from '../../Host/portable/settings.mjs';
import {
  keyCommand,
  maxCommandLineBytes,
  pointerCommand,
  scrollCommand,
} from '../../Host/portable/viewer/vocabulary.js';
import { HostUnderTest, eventually } from './fixture.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const frameNumber = (frame) => frame.readUInt32BE(0);
// A command as the agent's log shows the line it read.
const logged = (command) => JSON.stringify(command);
const pointer = (x, y, buttons) => ({ type: pointerCommand, x, y, buttons });
const key = (keysym) => ({ type: keyCommand, key: keysym });

// A socket of the control viewer (secret "s") on a server listening on `port`, once open.
function controlSocket(port, options) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/s/ws`, { origin: `http://127.0.0.1:${port}`, ...options });
    socket.once('open', () => resolve(socket));
    socket.once('error', reject);
  });
}

// A drag of 20,000 moves, `keys` keys and a scroll step, as fast as the socket takes them; the
// scroll step, the last command, is returned.
function sendFlood(viewer, keys) {
  viewer.send(pointer(0.1, 0.1, 1));
  for (let i = 1; i <= 20_000; i++) viewer.send(pointer(i / 20_000, 0.5, 1));
  viewer.send(pointer(1, 0.5, 0));
  for (let i = 0; i < keys; i++) viewer.send(key(0x61 + (i % 26)));
  const scroll = { type: scrollCommand, delta: 3 };
  viewer.send(scroll);
  return scroll;
}

test('an agent that stops reading holds back pointer moves, never a button or key, and the host stays small', async (t) => {
  const host = new HostUnderTest({ FAKE_READ_AFTER: '4000' }, { inspect: true });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => viewer.frames.length >= 1);
  const before = (await host.memory()).heap;
  const keys = 60_000;
  const scroll = sendFlood(viewer, keys);
  await sleep(1500);
  const grown = (await host.memory()).heap - before;
  await eventually(() => host.agentLog().at(-1) === logged(scroll), 20_000);
  const lines = host.agentLog().slice(1).map((line) => JSON.parse(line));
  const moves = lines.filter((c) => c.type === pointerCommand && c.buttons === 1).length;
  t.diagnostic(`host heap grew by ${grown} bytes while the agent did not read; ${moves} moves reached it`);

  // About 3 MB of commands waited: the host left them with the viewer rather than take them in.
  assert.ok(grown < 2 * 1024 * 1024, `the host heap grew by ${grown} bytes`);
  assert.ok(moves < 2000, `${moves} of 20000 moves reached the agent`);
  assert.deepEqual(lines[0], pointer(0.1, 0.1, 1));
  const release = lines.findIndex((c) => c.buttons === 0);
  assert.deepEqual(lines[release - 1], pointer(1, 0.5, 1), 'the last move before the release');
  assert.deepEqual(lines[release], pointer(1, 0.5, 0));
  const typed = lines.slice(release + 1, -1);
  assert.equal(typed.length, keys);
  assert.ok(typed.every((c, i) => c.type === keyCommand && c.key === 0x61 + (i % 26)), 'every key, in order');
});

test('a viewer that stops reading for 10 s holds up nothing and then gets the latest frame', async (t) => {
  const interval = 25;
  const host = new HostUnderTest(
    { FAKE_FRAME_BYTES: String(256 * 1024), FAKE_FRAME_INTERVAL: String(interval) },
    { inspect: true },
  );
  t.after(() => host.stop());
  const fast = await host.viewer();
  const slow = await host.viewer();
  await eventually(() => slow.frames.length >= 1 && fast.frames.length >= 1);
  slow.socket.pause();
  await sleep(2000); // the allocator's first growth under a stream of large frames
  const before = await host.memory();
  const start = fast.frames.length;
  await sleep(10_000);
  const flowed = fast.frames.length - start;
  const after = await host.memory();
  const grown = { heap: after.heap - before.heap, resident: after.resident - before.resident };
  const latest = frameNumber(fast.frames.at(-1));
  slow.socket.resume();
  const resumed = Date.now();
  await eventually(() => frameNumber(slow.frames.at(-1)) >= latest, 5000);
  t.diagnostic(`${flowed} frames flowed; the host grew by ${grown.heap} bytes of heap and ${grown.resident} ` +
    `resident; the slow viewer got ${slow.frames.length} frames, the latest ${Date.now() - resumed} ms after resuming`);

  // About 100 MB of frames went by; the slow viewer held up none of them. Queued frames would
  // show as tens of MB; the allocator alone moves resident memory by a few MB under this load.
  assert.ok(flowed > (10_000 / interval) * 0.5, `the fast viewer got ${flowed} frames in 10 s`);
  assert.ok(grown.heap < 1024 * 1024 && grown.resident < 32 * 1024 * 1024, `the host grew by ${JSON.stringify(grown)}`);
  assert.ok(slow.frames.length < flowed / 4, `the slow viewer got ${slow.frames.length} frames`);
  assert.deepEqual(host.agentLog(), ['start']);
});

test('an agent killed mid-stream is started again, and every viewer is told', async (t) => {
  const frameBytes = 1024 * 1024;
  const host = new HostUnderTest({ FAKE_FRAME_BYTES: String(frameBytes), FAKE_FRAME_INTERVAL: '10' });
  t.after(() => host.stop());
  const viewers = [await host.viewer(), await host.viewer()];
  await eventually(() => viewers.every((viewer) => viewer.frames.length >= 3));
  const [agent] = host.children();
  process.kill(agent, 'SIGKILL');
  for (const viewer of viewers) {
    await eventually(() => viewer.states.some((s) => s.state === 'restarting'));
    assert.deepEqual(viewer.states.find((s) => s.state === 'restarting'), {
      state: 'restarting',
      pause: 500,
      reason: 'SIGKILL',
    });
  }
  const seen = viewers.map((viewer) => viewer.frames.length);
  for (const [i, viewer] of viewers.entries()) {
    await eventually(() => viewer.states.at(-1).state === 'live' && viewer.frames.length > seen[i]);
    const first = viewer.frames[seen[i]];
    assert.equal(first.length, frameBytes, 'the new run is read from its first byte');
    assert.ok(frameNumber(first) < 5, `the new run's frame ${frameNumber(first)}`);
  }
  assert.deepEqual(host.agentLog(), ['start', 'start']);
  assert.equal(host.children().length, 1);
  assert.notEqual(host.children()[0], agent);
});

test('malformed and oversized messages from a viewer never reach the agent as a bad line', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => viewer.frames.length >= 1);
  const keyA = JSON.stringify(key(97));
  const junk = [
    '',
    'not json',
    keyA.slice(0, -1),
    `[${keyA}]`,
    JSON.stringify(keyCommand),
    'null',
    JSON.stringify(key('97\n')),
    `${keyA}\n${JSON.stringify(key(98))}`,
    `{"type":"${pointerCommand}","x":1e400,"y":0,"buttons":0}`,
    `{"type":"${pointerCommand}","x":0.5,"y":0.5,"buttons":1,"type":"${keyCommand}"}`,
    `{"__proto__":${keyA}}`,
    '['.repeat(2000) + ']'.repeat(2000),
    JSON.stringify({ type: `${keyCommand}\n`, key: 97 }),
  ];
  for (const text of junk) viewer.socket.send(text);
  viewer.socket.send(Buffer.from(JSON.stringify(key(98))), { binary: true });
  const padding = 'x'.repeat(viewerMessageLimit - 100);
  viewer.send({ ...key(97), padding }); // within the size limit
  viewer.send(key(122));
  await eventually(() => host.agentLog().length === 3);
  await sleep(200);
  assert.deepEqual(host.agentLog(), ['start', logged(key(97)), logged(key(122))]);

  // What cannot be read as a message ends the connection, and a held button is let go.
  const ending = [
    ['x'.repeat(viewerMessageLimit + 1), 1009],
    [Buffer.from(`{"type":"${keyCommand}","key":"\xff\xfe"}`, 'latin1'), 1007],
  ];
  for (const [data, code] of ending) {
    const holder = await host.viewer();
    holder.send(pointer(0.5, 0.5, 2));
    const closed = new Promise((resolve) => holder.socket.once('close', resolve));
    holder.socket.send(data, { binary: false });
    assert.equal(await closed, code);
    await eventually(() => host.agentLog().at(-1) === logged(pointer(0.5, 0.5, 0)));
  }
  for (const line of host.agentLog()) {
    assert.ok(Buffer.byteLength(line) <= maxCommandLineBytes && !line.includes('\r'), line);
  }
});

test('a viewer whose network vanishes is let go, and its button with it', async (t) => {
  const sent = [];
  let left = 0;
  const supervisor = {
    state: { state: 'live', width: 640, height: 400 },
    lastFrame: null,
    viewerJoined() {},
    viewerLeft: () => (left += 1),
    send: (command) => sent.push(command),
  };
  const server = startViewerServer({
    address: '127.0.0.1', port: 0, viewerFolder, secrets: { control: 's', view: 'v' }, supervisor, heartbeat: 100, log: () => {},
  });
  t.after(() => server.close());
  const port = await server.listen();
  const connect = (options) => controlSocket(port, options);
  const [silent, answering] = [await connect({ autoPong: false }), await connect()];
  silent.send(JSON.stringify(pointer(0.25, 0.75, 1)));
  const closed = new Promise((resolve) => silent.once('close', resolve));
  assert.equal(await closed, 1006, 'dropped without a closing handshake');
  await eventually(() => left === 1);
  assert.deepEqual(sent.at(-1), pointer(0.25, 0.75, 0));
  await sleep(500);
  assert.equal(answering.readyState, WebSocket.OPEN, 'a viewer that answers stays');
  answering.close();
});

test('a viewer holding a button that falls silent is let go within seconds; a silent one holding nothing, or one held back, stays', async (t) => {
  const sent = [];
  let full = false; // the agent's input as full: a viewer is held back
  let makeRoom;
  const room = new Promise((resolve) => (makeRoom = resolve));
  const supervisor = {
    state: { state: 'live', width: 640, height: 400 },
    lastFrame: null,
    viewerJoined() {},
    viewerLeft() {},
    send: (command) => sent.push(command) && !full,
    room: () => room,
  };
  const server = startViewerServer({
    address: '127.0.0.1', port: 0, viewerFolder, secrets: { control: 's', view: 'v' }, supervisor, log: () => {},
  });
  t.after(() => server.close());
  const port = await server.listen();
  const connect = (options) => controlSocket(port, options);
  const [holder, idle, heldBack] = [await connect({ autoPong: false }), await connect({ autoPong: false }), await connect()];
  idle.send(JSON.stringify(pointer(0.5, 0.5, 0)));
  holder.send(JSON.stringify(pointer(0.25, 0.75, 1)));
  await eventually(() => sent.length === 2);
  const pressed = Date.now();
  full = true;
  heldBack.send(JSON.stringify(pointer(0.6, 0.6, 2)));
  const closed = new Promise((resolve) => holder.once('close', resolve));
  assert.equal(await closed, 1006, 'dropped without a closing handshake');
  const after = Date.now() - pressed;
  assert.ok(after < 5000, `let go ${after} ms after its last word`);
  await eventually(() => sent.length === 4);
  assert.deepEqual(sent.at(-1), pointer(0.25, 0.75, 0));
  await sleep(6000 - after);
  assert.equal(idle.readyState, WebSocket.OPEN, 'a silent viewer holding nothing waits for the heartbeat');
  assert.equal(heldBack.readyState, WebSocket.OPEN, 'a viewer held back is not asked to answer');
  makeRoom();
  await sleep(4000);
  assert.equal(heldBack.readyState, WebSocket.OPEN, 'once read again, its answers count');
  idle.close();
  heldBack.close();
});

test('an agent killed while a viewer holds a button: the new run holds it again and the release reaches it', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  const [holder, mover, watcher] = [await host.viewer(), await host.viewer(), await host.viewer({ address: (await host.printed).view })];
  await eventually(() => holder.states.at(-1)?.state === 'live');
  mover.send(pointer(0.9, 0.9, 0));
  holder.send(pointer(0.25, 0.75, 1));
  await eventually(() => host.agentLog().length === 3);
  const [agent] = host.children();
  process.kill(agent, 'SIGKILL');
  await eventually(() => holder.states.some((s) => s.state === 'restarting'));
  await eventually(() => holder.states.at(-1).state === 'live');
  holder.send(pointer(0.3, 0.75, 1));
  holder.send(pointer(0.3, 0.75, 0));
  mover.send(key(97));
  watcher.send(pointer(0.1, 0.1, 1)); // view only: never sent on
  await eventually(() => host.agentLog().length === 8);
  await sleep(200);
  const secondRun = host.agentLog().slice(host.agentLog().lastIndexOf('start'));
  assert.deepEqual(secondRun, [
    'start',
    logged(pointer(0.25, 0.75, 1)),
    logged(pointer(0.3, 0.75, 1)),
    logged(pointer(0.3, 0.75, 0)),
    logged(key(97)),
  ]);
});

test('commands sent while the agent starts arrive in order once it is live, and a flood of them stays small', async (t) => {
  const host = new HostUnderTest({ FAKE_LIVE_AFTER: '4000' }, { inspect: true });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => host.agentLog().includes('start'));
  const before = (await host.memory()).heap;
  const keys = 60_000;
  const scroll = sendFlood(viewer, keys);
  await sleep(1500);
  const grown = (await host.memory()).heap - before;
  assert.notEqual(viewer.states.at(-1).state, 'live', 'all of it sent while the agent started');
  await eventually(() => host.agentLog().at(-1) === logged(scroll), 20_000);
  t.diagnostic(`host heap grew by ${grown} bytes while the agent started`);

  assert.ok(grown < 2 * 1024 * 1024, `the host heap grew by ${grown} bytes`);
  assert.deepEqual(host.agentLog().slice(0, 2), ['start', 'live'], 'nothing written before the agent is live');
  const lines = host.agentLog().slice(2).map((line) => JSON.parse(line));
  assert.deepEqual(lines[0], pointer(0.1, 0.1, 1));
  const release = lines.findIndex((c) => c.buttons === 0);
  assert.ok(release < 2000, `${release - 1} of 20000 moves reached the agent`);
  assert.deepEqual(lines.slice(release - 1, release + 1), [pointer(1, 0.5, 1), pointer(1, 0.5, 0)]);
  const typed = lines.slice(release + 1, -1);
  assert.equal(typed.length, keys);
  assert.ok(typed.every((c, i) => c.type === keyCommand && c.key === 0x61 + (i % 26)), 'every key, in order');
});
