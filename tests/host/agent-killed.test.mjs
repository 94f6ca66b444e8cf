// The real agent on a private Xvfb, killed while a viewer holds the left button: the viewer's
// release still lets it go, and nothing is held afterwards.
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { pointerCommand } from '../../Host/portable/viewer/vocabulary.js';
import { connectViewer, processesUnder, startProbe, startProduct, startXvfb, waitFor } from './desktop.mjs';

let xvfb, probe, product;

before(async () => {
  xvfb = await startXvfb(1280, 800);
  probe = await startProbe(xvfb.display);
  product = await startProduct(xvfb.display);
});

after(async () => {
  product?.kill();
  probe?.process.kill();
  xvfb?.process.kill();
});

const pointer = (x, y, buttons) => ({ type: pointerCommand, x, y, buttons });
const agents = () => processesUnder(product.folder).filter((found) => found.commandLine.includes('Host/bin/agent'));

// The buttons the server has down on the device that the agent's input comes through.
function buttonsDown() {
  const state = execFileSync('xinput', ['query-state', 'Virtual core XTEST pointer'], {
    encoding: 'utf8',
    env: { ...process.env, DISPLAY: xvfb.display },
  });
  return [...state.matchAll(/button\[(\d+)\]=down/g)].map((found) => Number(found[1]));
}


test('an agent killed with the left button held: the release after the restart lets it go, the next move is no drag', async () => {
  const viewer = await connectViewer(product.address);
  await waitFor(() => viewer.states.at(-1) === 'live', 10_000, 'the agent to be live');
  const reports = () => probe.reports.filter((report) => 'button' in report || 'buttonUp' in report);
  viewer.send(pointer(0.2, 0.2, 0));
  viewer.send(pointer(0.2, 0.2, 1));
  await waitFor(() => reports().some((report) => report.button === 1), 5000, 'the press');
  assert.deepEqual(buttonsDown(), [1]);

  const [agent] = agents();
  process.kill(agent.pid, 'SIGKILL');
  await waitFor(() => viewer.states.includes('restarting'), 5000, 'the restart');
  await waitFor(() => viewer.states.at(-1) === 'live' && agents().length === 1, 10_000, 'the new run');
  assert.notEqual(agents()[0].pid, agent.pid);
  viewer.send(pointer(0.2, 0.2, 0));
  viewer.send(pointer(0.6, 0.6, 0));
  await waitFor(() => reports().at(-1)?.buttonUp === 1, 5000, 'the release');
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(buttonsDown(), [], 'nothing held after the move');
  assert.equal(reports().at(-1).buttonUp, 1, 'no press after the release');
  viewer.socket.close();
});
