import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyCommand, pointerCommand, scrollCommand } from '../../Host/portable/viewer/vocabulary.js';
import { HostUnderTest, eventually } from './fixture.mjs';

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
