// The whole product on a private Xvfb when what surrounds the host goes: the reader of its
// output (a closed terminal), then the launcher itself, killed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { connectViewer, processesUnder, startProduct, startXvfb, waitFor } from './desktop.mjs';

let xvfb, product;

before(async () => {
  xvfb = await startXvfb(1280, 800);
  product = await startProduct(xvfb.display);
});

after(() => {
  product?.kill();
  xvfb?.process.kill();
});

const running = (name) => processesUnder(product.folder).filter((found) => found.commandLine.includes(name));


test('with nobody reading its output any more, the host goes on serving viewers', async () => {
  product.launcher.stdout.destroy(); // the terminal is closed: the host's next line has no reader
  for (let visit = 0; visit < 3; visit++) {
    const viewer = await connectViewer(product.address); // its arrive line is the first to fail
    await waitFor(() => viewer.states.includes('live'), 10_000, `the agent to be live (visit ${visit})`);
    viewer.socket.close();
    await viewer.closed;
  }
  assert.equal(running('Host/portable/desktop.mjs').length, 1, 'the host runs');
});

test('the launcher killed: the host, the agent and the clipboard helper are gone within 2 s', async () => {
  const viewer = await connectViewer(product.address);
  await waitFor(() => viewer.states.includes('live') && running('Host/bin/clipboard').length === 1, 10_000, 'the agent and the helper');
  product.launcher.kill('SIGKILL');
  const killedAt = Date.now();
  await waitFor(() => processesUnder(product.folder).length === 0, 2_000, 'every process of the product to end');
  await viewer.closed;
  assert.ok(Date.now() - killedAt < 2_000);
});
