// A viewer's session carried by a transport that is not a WebSocket: whatever carries the same
// messages gets the same welcome, refusal, frames and handling of what it sends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RelayedFrame } from '../../Host/portable/relayed-frame.mjs';
import { viewerMessageLimit, viewerMessages } from '../../Host/portable/viewer-messages.mjs';
import {
  controlAccess,
  messageTooBigCode,
  pointerCommand,
  retryMessage,
  viewAccess,
  viewerLimitCode,
} from '../../Host/portable/viewer/vocabulary.js';
import { Watchers } from '../../Host/portable/watchers.mjs';

// A transport in memory: what was sent and done to it, and a way to deliver a message or end it.
// A binary message is written only when `written()` is called, as a slow network would.
function memoryTransport() {
  const unwritten = [];
  let onMessage = () => {};
  let onClose = () => {};
  return {
    told: [],
    frames: [],
    closed: null,
    paused: false,
    often: false,
    open: true,
    sendText(text, done) {
      this.told.push(JSON.parse(text));
      done?.();
    },
    sendBinary(bytes, done) {
      this.frames.push(Buffer.from(bytes).toString());
      unwritten.push(done);
    },
    written: () => unwritten.shift()(),
    close(code, reason) {
      this.closed = [code, reason];
    },
    terminate() {},
    onMessage: (handler) => (onMessage = handler),
    onClose: (handler) => (onClose = handler),
    pause() {
      this.paused = true;
    },
    resume() {
      this.paused = false;
    },
    checkAlive() {},
    checkOften(often) {
      this.often = often;
    },
    deliver: (message) => onMessage(Buffer.from(typeof message === 'string' ? message : JSON.stringify(message)), false),
    end: () => onClose(),
  };
}

function setUp({ maxViewers = 4, room = true } = {}) {
  const supervisor = {
    state: { state: 'live', width: 4, height: 3 },
    lastFrame: null,
    sent: [],
    retries: 0,
    viewers: 0,
    viewerJoined() {
      this.viewers += 1;
    },
    viewerLeft() {
      this.viewers -= 1;
    },
    retry() {
      this.retries += 1;
    },
    send(command) {
      this.sent.push(command);
      return room;
    },
    room: () => Promise.resolve(),
  };
  const lines = [];
  const watchers = new Watchers({
    supervisor,
    clipboard: null,
    maxViewers,
    controlShared: true,
    received: viewerMessages({ supervisor, clipboard: null }),
    log: (line) => lines.push(line),
  });
  return { supervisor, watchers, lines };
}

const pointer = (x, y, buttons) => ({ type: pointerCommand, x, y, buttons });

test('over another transport: the welcome, commands, the newest frame, and a held button let go at the end', () => {
  const { supervisor, watchers, lines } = setUp();
  const control = memoryTransport();
  const view = memoryTransport();
  watchers.arrive(control, controlAccess, 'peer-a');
  assert.deepEqual(control.told, [{ watching: 1, access: controlAccess }, supervisor.state]);
  watchers.arrive(view, viewAccess, 'peer-b');
  assert.deepEqual(control.told.at(-1), { watching: 2, access: controlAccess });
  assert.equal(supervisor.viewers, 2);

  control.deliver(pointer(0.5, 0.5, 1));
  control.deliver({ type: retryMessage });
  control.deliver('not json');
  view.deliver(pointer(0.1, 0.1, 1)); // a view-only viewer is not heard
  assert.deepEqual(supervisor.sent, [pointer(0.5, 0.5, 1)]);
  assert.equal(supervisor.retries, 1);
  assert.equal(control.often, true, 'checked often while the button is held');
  assert.deepEqual(watchers.heldPointers(), [pointer(0.5, 0.5, 1)]);

  // One frame in flight, and only the newest waits for it.
  for (const name of ['one', 'two', 'three']) watchers.frameAll(new RelayedFrame(Buffer.from(name)));
  assert.deepEqual(control.frames, ['one']);
  control.written();
  assert.deepEqual(control.frames, ['one', 'three']);

  control.end();
  assert.deepEqual(supervisor.sent.at(-1), pointer(0.5, 0.5, 0));
  assert.deepEqual(view.told.at(-1), { watching: 1, access: viewAccess });
  assert.equal(supervisor.viewers, 1);
  assert.match(lines.join('\n'), /viewer arrived from peer-a \(control\), 1 watching[^]*viewer left from peer-a \(control\), 1 watching/);
});

test('over another transport: a message too long ends the session, one the agent has no room for pauses it, and the full are refused', async () => {
  const { supervisor, watchers } = setUp({ maxViewers: 1, room: false });
  const control = memoryTransport();
  watchers.arrive(control, controlAccess, 'peer-a');
  control.deliver(pointer(0.2, 0.2, 0));
  assert.equal(control.paused, true);
  await Promise.resolve();
  assert.equal(control.paused, false);

  control.deliver({ type: 'key', key: 97, padding: 'x'.repeat(viewerMessageLimit) });
  assert.deepEqual(control.closed, [messageTooBigCode, 'Message too big']);
  assert.equal(supervisor.sent.length, 1);

  const late = memoryTransport();
  watchers.arrive(late, controlAccess, 'peer-b');
  assert.deepEqual(late.told, [{ refused: 'full', maxViewers: 1 }]);
  assert.deepEqual(late.closed, [viewerLimitCode, 'Too many viewers']);
});
