import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pointerCommand } from '../../Host/portable/viewer/vocabulary.js';
import { HostUnderTest, eventually } from './fixture.mjs';

const rounds = 10;
const viewersPerRound = 100;
const together = 10;
// Memory is compared from the end of this round on: the first rounds may still grow the allocator's
// and V8's pools a step, where a leak keeps growing round after round.
const warmUpRounds = 3;

// One viewer's visit: waits for a frame, half of them press a button, then it leaves.
async function visit(host, number) {
  const viewer = await host.viewer();
  await eventually(() => viewer.frames.length >= 1);
  if (number % 2) viewer.send({ type: pointerCommand, x: number / 1000, y: 0.5, buttons: 1 });
  const closed = new Promise((resolve) => viewer.socket.once('close', resolve));
  viewer.socket.close();
  await closed;
}

test('a thousand viewers come and go while frames flow: no leak, no stray agent, no held button', { timeout: 150_000 }, async (t) => {
  const host = new HostUnderTest(
    { FAKE_FRAME_BYTES: String(64 * 1024), FAKE_FRAME_INTERVAL: '20', QUILLFEN_MAX_VIEWERS: String(together) },
    { inspect: true },
  );
  t.after(() => host.stop());
  let baselineFiles;
  let baseline;
  for (let round = 1; round <= rounds; round++) {
    for (let first = 0; first < viewersPerRound; first += together) {
      const batch = [];
      for (let i = first; i < first + together; i++) batch.push(visit(host, (round - 1) * viewersPerRound + i));
      await Promise.all(batch);
    }
    // The last viewer has gone: the agent ends after its linger, and the host is idle.
    await eventually(() => host.agentLog().filter((line) => line === 'end').length === round, 10_000);
    await eventually(() => host.children().length === 0);
    const files = host.openFiles();
    const memory = await host.memory();
    baselineFiles ??= files;
    if (round === warmUpRounds) baseline = memory;
    t.diagnostic(`round ${round}: ${files} open files, heap ${memory.heap}, resident ${memory.resident}`);
    assert.equal(files, baselineFiles, `open files after round ${round}`);
  }
  const last = await host.memory();
  assert.ok(last.heap - baseline.heap < 1024 * 1024, `the heap grew from ${baseline.heap} to ${last.heap}`);
  assert.ok(last.resident - baseline.resident < 16 * 1024 * 1024, `resident ${baseline.resident} to ${last.resident}`);

  const log = host.agentLog();
  assert.equal(log.filter((line) => line === 'start').length, rounds);
  const commands = log.filter((line) => line.startsWith('{')).map((line) => JSON.parse(line));
  const pressed = commands.filter((c) => c.buttons === 1).map((c) => c.x);
  const released = commands.filter((c) => c.buttons === 0).map((c) => c.x);
  assert.equal(pressed.length, (rounds * viewersPerRound) / 2);
  assert.deepEqual(released.toSorted(), pressed.toSorted(), 'every press let go by the host');
});
