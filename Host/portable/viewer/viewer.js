// The viewer: paints the remote screen on a canvas and sends the pointer, the wheel and the keys
// as the agent's commands over the page's WebSocket.
import { keysymOfKey, keysymsOfText } from './keys.js';

const $ = (id) => document.getElementById(id);
const stage = $('stage');
const canvas = $('screen');
const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
const connection = $('connection');
const rate = $('rate');
const size = $('size');
const notice = $('notice');
const noticeText = $('notice-text');
const retry = $('retry');
const scale = $('scale');
const textDialog = $('text-dialog');
const text = $('text');

// ---- connection ----

const socketAddress = new URL('ws', location.href);
socketAddress.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
let socket = null;
let reconnectPause = 500;

function connect() {
  socket = new WebSocket(socketAddress);
  socket.binaryType = 'blob';
  socket.onopen = () => {
    reconnectPause = 500;
    showConnection('Connected', 'wait');
  };
  socket.onmessage = (event) => {
    if (typeof event.data === 'string') showState(JSON.parse(event.data));
    else paint(event.data);
  };
  socket.onclose = () => {
    const seconds = Math.round(reconnectPause / 1000);
    showConnection(`Disconnected, connecting again${seconds ? ` in ${seconds} s` : ''}…`, 'fail');
    setTimeout(connect, reconnectPause);
    reconnectPause = Math.min(reconnectPause * 2, 10_000);
  };
}

function send(command) {
  if (socket?.readyState === WebSocket.OPEN) socket.send(JSON.stringify(command));
}

// ---- what the host says ----

function showConnection(label, kind) {
  connection.textContent = label;
  connection.dataset.kind = kind;
}

function showNotice(message, canRetry) {
  notice.hidden = !message;
  noticeText.textContent = message ?? '';
  retry.hidden = !canRetry;
}

function permissionAdvice({ screen, control }) {
  const settings = [!screen && 'Screen Recording', !control && 'Accessibility'].filter(Boolean);
  return (
    'Quillfen is not allowed to ' +
    [!screen && 'record this screen', !control && 'control it'].filter(Boolean).join(' or ') +
    '.\nOn the Mac, open System Settings › Privacy & Security › ' +
    settings.join(' and ') +
    ', turn Quillfen on, then try again.'
  );
}

function showState(state) {
  switch (state.state) {
    case 'live':
      showConnection('Live', 'live');
      size.textContent = `${state.width} × ${state.height}`;
      showNotice(null);
      break;
    case 'starting':
      showConnection('Starting the screen agent…', 'wait');
      showNotice(null);
      break;
    case 'restarting':
      showConnection('Screen agent stopped', 'wait');
      showNotice(`The screen agent stopped. Starting it again in ${Math.ceil(state.pause / 1000)} s…`);
      break;
    case 'failed':
      showConnection('Not sharing', 'fail');
      showNotice(state.error, true);
      break;
    case 'permission':
      showConnection('Permission needed', 'fail');
      showNotice(permissionAdvice(state), true);
      break;
    default:
      showConnection('Not sharing', 'wait');
  }
}

retry.addEventListener('click', () => {
  send({ type: 'retry' });
  canvas.focus();
});

// ---- frames ----

// Frames that arrive while one is decoding wait in one place: only the newest is painted.
let decoding = false;
let waiting = null;
let painted = 0;

async function paint(jpeg) {
  if (decoding) {
    waiting = jpeg;
    return;
  }
  decoding = true;
  try {
    const bitmap = await createImageBitmap(jpeg);
    if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      layout();
    }
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    painted += 1;
    canvas.dispatchEvent(new Event('framepainted'));
  } catch {
    // A frame that does not decode is skipped; the next one replaces it.
  }
  decoding = false;
  if (waiting) {
    const next = waiting;
    waiting = null;
    paint(next);
  }
}

setInterval(() => {
  rate.textContent = `${painted} fps`;
  painted = 0;
}, 1000);

// Scaled to the window with the aspect kept, or pixel for pixel on request.
function layout() {
  const actual = scale.getAttribute('aria-pressed') === 'true';
  stage.classList.toggle('actual', actual);
  let factor = 1;
  if (!actual) {
    factor = Math.min(stage.clientWidth / canvas.width, stage.clientHeight / canvas.height) || 1;
  }
  canvas.style.width = `${Math.floor(canvas.width * factor)}px`;
  canvas.style.height = `${Math.floor(canvas.height * factor)}px`;
}

new ResizeObserver(layout).observe(stage);
scale.addEventListener('click', () => {
  scale.setAttribute('aria-pressed', String(scale.getAttribute('aria-pressed') !== 'true'));
  layout();
  canvas.focus();
});

// ---- pointer and wheel ----

// A position on the canvas as the fraction the agent expects: 0 and 1 are the centres of the
// first and last pixels.
function fraction(client, start, extent, pixels) {
  if (pixels < 2) return 0;
  const value = (((client - start) / extent) * pixels - 0.5) / (pixels - 1);
  return Math.min(1, Math.max(0, value));
}

const pointer = { x: 0, y: 0, buttons: 0 };
let movePending = false;
let wheelPending = 0;
let flushScheduled = false;

function track(event) {
  const box = canvas.getBoundingClientRect();
  pointer.x = fraction(event.clientX, box.left, box.width, canvas.width);
  pointer.y = fraction(event.clientY, box.top, box.height, canvas.height);
}

function sendPointer() {
  movePending = false;
  send({ type: 'pointer', ...pointer });
}

// Moves and wheel turns are sent once per animation frame, the wheel as steps the agent accepts.
function scheduleFlush() {
  if (flushScheduled) return;
  flushScheduled = true;
  requestAnimationFrame(() => {
    flushScheduled = false;
    if (movePending) sendPointer();
    while (Math.abs(wheelPending) >= 1) {
      const step = Math.max(-100, Math.min(100, Math.trunc(wheelPending)));
      send({ type: 'scroll', delta: step });
      wheelPending -= step;
    }
  });
}

canvas.addEventListener('pointermove', (event) => {
  track(event);
  movePending = true;
  scheduleFlush();
});

function buttonsChanged(event) {
  track(event);
  const buttons = event.buttons & 3; // 1 left, 2 right, as the agent counts them
  if (buttons === pointer.buttons && event.type !== 'pointerdown') return;
  pointer.buttons = buttons;
  sendPointer();
}

canvas.addEventListener('pointerdown', (event) => {
  canvas.focus();
  canvas.setPointerCapture(event.pointerId);
  event.preventDefault();
  buttonsChanged(event);
});
canvas.addEventListener('pointerup', buttonsChanged);
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

// A button must not stay down on the remote when this window loses the pointer.
window.addEventListener('blur', () => {
  if (pointer.buttons === 0) return;
  pointer.buttons = 0;
  sendPointer();
});

const wheelUnits = [1, 40, 800]; // pixels per pixel, line, page
canvas.addEventListener(
  'wheel',
  (event) => {
    event.preventDefault();
    track(event);
    movePending = true;
    // The agent's positive delta scrolls up, the browser's positive deltaY down.
    wheelPending -= event.deltaY * (wheelUnits[event.deltaMode] ?? 1);
    wheelPending = Math.max(-1000, Math.min(1000, wheelPending));
    scheduleFlush();
  },
  { passive: false },
);

// ---- keys and text ----

function typeText(value) {
  for (const key of keysymsOfText(value)) send({ type: 'key', key });
}

canvas.addEventListener('keydown', (event) => {
  if (event.isComposing) return;
  // The browser's own shortcuts stay the browser's (Ctrl+V pastes, below); the agent has no
  // modifier keys, so they would arrive as plain letters.
  const shortcut =
    (event.ctrlKey || event.metaKey || event.altKey) && !event.getModifierState('AltGraph');
  if (shortcut) return;
  const key = keysymOfKey(event.key);
  if (key === null) return;
  event.preventDefault(); // Tab, Backspace, the space bar and the like act on the remote only
  send({ type: 'key', key });
});

document.addEventListener('paste', (event) => {
  if (document.activeElement !== canvas) return;
  event.preventDefault();
  typeText(event.clipboardData.getData('text/plain'));
});

$('type-text').addEventListener('click', () => {
  text.value = '';
  textDialog.showModal();
});
textDialog.addEventListener('close', () => {
  if (textDialog.returnValue === 'send') typeText(text.value);
  canvas.focus();
});

canvas.width = 1280;
canvas.height = 800;
layout();
connect();
canvas.focus();
