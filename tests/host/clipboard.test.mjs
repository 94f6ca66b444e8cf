// The remote clipboard through a viewer server: only viewers who may control get its text, put
// theirs on it or may send a message longer than the usual limit; the limit holds for the rest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { clipboardLimit, tooLargeNotice } from '../../Host/portable/clipboard.mjs';
import { startViewerServer, viewerMessageLimit } from '../../Host/portable/server.mjs';
import { viewerFolder } from '../../Host/portable/settings.mjs';
import { eventually } from './fixture.mjs';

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
  await eventually(() => control.heard.length >= 4);
  await sleep(200);
  assert.deepEqual(control.heard.slice(2), [{ clipboard: { text: 'copied on the remote' } }, { clipboard: { refused: tooLargeNotice } }]);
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
