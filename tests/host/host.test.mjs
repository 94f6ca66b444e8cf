import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FrameAssembler } from '../../Host/portable/viewer/frame-delta.js';
import {
  deltaHeaderSize,
  deltaRunHeaderSize,
  keyCommand,
  pointerCommand,
  scrollCommand,
} from '../../Host/portable/viewer/vocabulary.js';
import { HostUnderTest, eventually } from './fixture.mjs';
import { jpegLike, stuffed } from './jpeg-like.mjs';

// A command as the agent's log shows the line it read.
const logged = (command) => JSON.stringify(command);

test('commands reach the agent in order, and the agent ends a few seconds after the last viewer', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  const first = await host.viewer();
  await eventually(() => first.frames.length >= 2);
  assert.deepEqual(first.states.at(-1), { state: 'live', width: 640, height: 400 });
  assert.equal(first.frames[0].length, 64, 'the JPEG bytes as they came');

  const second = await host.viewer();
  await eventually(() => second.frames.length >= 1);
  first.send({ type: pointerCommand, x: 0.5, y: 0.25, buttons: 1, junk: true });
  first.send({ type: keyCommand, key: 0xe9 });
  await eventually(() => host.agentLog().length === 3);
  second.send({ type: scrollCommand, delta: -40 });
  await eventually(() => host.agentLog().length === 4);
  first.socket.send('not json');
  first.send({ type: keyCommand, key: '97' });
  first.send({ type: scrollCommand, delta: 7 });
  await eventually(() => host.agentLog().length === 5);

  first.socket.close(); // with the left button down: the host lets it go
  second.socket.close();
  const closed = Date.now();
  await eventually(() => host.agentLog().includes('end'), 8000);
  const waited = Date.now() - closed;
  assert.ok(waited > 2000 && waited < 6000, `ended ${waited} ms after the last viewer left`);
  assert.deepEqual(host.agentLog(), [
    'start',
    logged({ type: pointerCommand, x: 0.5, y: 0.25, buttons: 1 }),
    logged({ type: keyCommand, key: 0xe9 }),
    logged({ type: scrollCommand, delta: -40 }),
    logged({ type: scrollCommand, delta: 7 }),
    logged({ type: pointerCommand, x: 0.5, y: 0.25, buttons: 0 }),
    'end',
  ]);
  assert.equal(await host.stop(), 0);
});

test('a viewer that comes back in time keeps the agent running', async (t) => {
  const host = new HostUnderTest();
  t.after(() => host.stop());
  (await host.viewer()).socket.close();
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const again = await host.viewer();
  await eventually(() => again.frames.length >= 1);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.deepEqual(host.agentLog(), ['start']);
});

test('SIGTERM closes the agent input, waits for it and exits 0', async () => {
  const host = new HostUnderTest();
  const viewer = await host.viewer();
  await eventually(() => viewer.frames.length >= 1);
  const closed = new Promise((resolve) => viewer.socket.on('close', resolve));
  assert.equal(await host.stop(), 0);
  assert.deepEqual(host.agentLog(), ['start', 'end']);
  await closed;
});

test('an agent error reaches every viewer, and trying again starts it anew', async (t) => {
  const host = new HostUnderTest({ FAKE_AGENT: 'fail' });
  t.after(() => host.stop());
  const viewers = [await host.viewer(), await host.viewer()];
  const failed = { state: 'failed', error: 'Screen sharing stopped on the Mac.' };
  for (const viewer of viewers) await eventually(() => viewer.states.some((s) => s.state === 'failed'));
  for (const viewer of viewers) assert.deepEqual(viewer.states.at(-1), failed);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.deepEqual(host.agentLog(), ['start'], 'no restart without asking');
  viewers[1].send({ type: 'retry' });
  await eventually(() => host.agentLog().length === 2);
});

test('a missing permission is shown and no capture starts', async (t) => {
  const host = new HostUnderTest({ FAKE_AGENT: 'no-permission' });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => viewer.states.some((s) => s.state === 'permission'));
  assert.deepEqual(viewer.states.at(-1), { state: 'permission', screen: false, control: true });
  assert.deepEqual(host.agentLog(), []);
});

test('an agent that dies is started again with a growing pause', async (t) => {
  const host = new HostUnderTest({ FAKE_AGENT: 'crash' });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => viewer.states.filter((s) => s.state === 'restarting').length >= 3, 8000);
  const pauses = viewer.states.filter((s) => s.state === 'restarting').map((s) => s.pause);
  assert.deepEqual(pauses.slice(0, 3), [500, 1000, 2000]);
});

test('a broken channel ends the agent and starts it again', async (t) => {
  const host = new HostUnderTest({ FAKE_AGENT: 'broken' });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => host.agentLog().filter((line) => line === 'start').length >= 2, 8000);
  assert.deepEqual(host.agentLog().slice(0, 2), ['start', 'SIGTERM']);
  assert.ok(viewer.states.some((s) => s.state === 'restarting'));
});

test('a frame the same as the one before costs a viewer a few bytes, one changed band that band', async (t) => {
  // The agent's frames for a 1280 x 800 screen: 50 bands of a few KB each.
  const bands = Array.from({ length: 50 }, () => stuffed(randomBytes(3000)));
  const changedBand = stuffed(randomBytes(2000));
  const before = jpegLike(Buffer.from('tables and size'), bands);
  const after = jpegLike(Buffer.from('tables and size'), bands.with(20, changedBand));
  const folder = mkdtempSync(join(tmpdir(), 'quillfen-frames-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const files = [['before', before], ['after', after]].map(([name, jpeg]) => {
    writeFileSync(join(folder, name), jpeg);
    return join(folder, name);
  });
  // Each frame twice: the same as the one before, then with band 20 changed.
  const host = new HostUnderTest({ FAKE_FRAME_FILE: [files[0], files[0], files[1], files[1]].join(':') });
  t.after(() => host.stop());

  const watch = async () => {
    const viewer = await host.viewer();
    await eventually(() => viewer.frames.length >= 12);
    const assembler = new FrameAssembler();
    const rebuilt = viewer.frames.map((message) => Buffer.from(assembler.take(message)));
    rebuilt.forEach((jpeg, i) => assert.ok(jpeg.equals(before) || jpeg.equals(after), `frame ${i}`));
    const sizes = viewer.frames.map((message) => message.length);
    assert.equal(sizes[0], rebuilt[0].length, 'a viewer starts with a whole frame');
    for (let i = 1; i < sizes.length; i++) {
      const band = rebuilt[i].equals(after) ? changedBand : bands[20];
      const same = rebuilt[i].equals(rebuilt[i - 1]);
      assert.equal(sizes[i], deltaHeaderSize + (same ? 0 : deltaRunHeaderSize + band.length), `frame ${i}`);
    }
    return sizes;
  };
  const sizes = await watch();
  t.diagnostic(`bytes per frame to a viewer: ${sizes.slice(0, 6).join(', ')}, … (a whole frame is ${before.length})`);
  await watch(); // one that joins mid-stream
});
