import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { HostUnderTest, eventually } from './fixture.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const frameNumber = (frame) => frame.readUInt32BE(0);

test('an agent that stops reading holds back pointer moves, never a button or key, and the host stays small', async (t) => {
  const host = new HostUnderTest({ FAKE_READ_AFTER: '4000' }, { inspect: true });
  t.after(() => host.stop());
  const viewer = await host.viewer();
  await eventually(() => viewer.frames.length >= 1);
  const before = await host.heapUsed();
  const keys = 60_000;
  viewer.send({ type: 'pointer', x: 0.1, y: 0.1, buttons: 1 });
  for (let i = 1; i <= 20_000; i++) viewer.send({ type: 'pointer', x: i / 20_000, y: 0.5, buttons: 1 });
  viewer.send({ type: 'pointer', x: 1, y: 0.5, buttons: 0 });
  for (let i = 0; i < keys; i++) viewer.send({ type: 'key', key: 0x61 + (i % 26) });
  viewer.send({ type: 'scroll', delta: 3 });
  await sleep(1500);
  const grown = (await host.heapUsed()) - before;
  await eventually(() => host.agentLog().at(-1) === '{"type":"scroll","delta":3}', 20_000);
  t.diagnostic(`host heap grew by ${grown} bytes while the agent did not read`);

  // About 3 MB of commands waited: the host left them with the viewer rather than take them in.
  assert.ok(grown < 2 * 1024 * 1024, `the host heap grew by ${grown} bytes`);
  const lines = host.agentLog().slice(1).map((line) => JSON.parse(line));
  const moves = lines.filter((c) => c.type === 'pointer' && c.buttons === 1).length;
  assert.ok(moves < 2000, `${moves} of 20000 moves reached the agent`);
  assert.deepEqual(lines[0], { type: 'pointer', x: 0.1, y: 0.1, buttons: 1 });
  const release = lines.findIndex((c) => c.buttons === 0);
  assert.deepEqual(lines[release - 1], { type: 'pointer', x: 1, y: 0.5, buttons: 1 }, 'the last move before the release');
  assert.deepEqual(lines[release], { type: 'pointer', x: 1, y: 0.5, buttons: 0 });
  const typed = lines.slice(release + 1, -1);
  assert.equal(typed.length, keys);
  assert.ok(typed.every((c, i) => c.type === 'key' && c.key === 0x61 + (i % 26)), 'every key, in order');
});
