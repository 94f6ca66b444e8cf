// The viewer: paints the remote screen on a canvas and sends the pointer, the wheel and the keys
// as the agent's commands over the page's WebSocket. This module only builds the page's parts and
// connects them; each keeps its own state.
import { RemoteClipboard } from './clipboard.js';
import { Connection, socketAddressOf } from './connection.js';
import { FramePainter } from './frames.js';
import { KeyboardInput } from './keyboard.js';
import { KeysMenu } from './keys-menu.js';
import { ScreenLayout } from './layout.js';
import { PointerInput } from './pointer.js';
import { SoftKeyboard } from './soft-keyboard.js';
import { HostStatus } from './status.js';
import { Toolbar } from './toolbar.js';
import { TouchInput } from './touch.js';
import { controlAccess, retryMessage } from './vocabulary.js';

// The canvas's size until the first frame gives the remote's.
const placeholderWidth = 1280;
const placeholderHeight = 800;

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
canvas.width = placeholderWidth;
canvas.height = placeholderHeight;

const layout = new ScreenLayout($('stage'), canvas);
const painter = new FramePainter(canvas, () => layout.fit());
const status = new HostStatus(
  {
    connection: $('connection'),
    size: $('size'),
    watching: $('watching'),
    viewOnly: $('view-only'),
    notice: $('notice'),
    noticeText: $('notice-text'),
    retry: $('retry'),
  },
  () => {
    if (!connection.tryAgain()) connection.send({ type: retryMessage });
    canvas.focus();
  },
);
// Input goes to the host only once it has said that this page has control: a view-only page
// sends nothing at all.
let control = false;
function received(message) {
  if ('watching' in message) {
    control = message.access === controlAccess;
    status.showWatching(message);
  } else if ('refused' in message) {
    status.showRefused(message);
  } else if (!clipboard.take(message)) {
    status.showState(message);
  }
}
const connection = new Connection(socketAddressOf(location), location.href, {
  status,
  onMessage: received,
  onFrame: (message) => painter.take(message) || connection.reconnect(),
});
const send = (command) => control && connection.send(command);
const pointer = new PointerInput(canvas, send);
new TouchInput(canvas, pointer, layout);
const keyboard = new KeyboardInput(canvas, send, (held) => keysMenu.showSticky(held));
const keysMenu = new KeysMenu(
  { button: $('keys'), menu: $('keys-menu'), fullscreen: $('fullscreen') },
  { canvas, keyboard },
);
new SoftKeyboard({ button: $('soft-keyboard-button'), field: $('soft-keyboard') }, { keyboard });
const clipboard = new RemoteClipboard(
  {
    button: $('clipboard-button'),
    panel: $('clipboard-panel'),
    text: $('clipboard-text'),
    note: $('clipboard-note'),
    put: $('clipboard-send'),
    copy: $('clipboard-copy'),
  },
  { send, canvas, onAvailable: (available) => keyboard.useClipboard(available) },
);
new Toolbar(
  {
    rate: $('rate'),
    scale: $('scale'),
    typeText: $('type-text'),
    textDialog: $('text-dialog'),
    text: $('text'),
  },
  { canvas, painter, layout, keyboard },
);

layout.fit();
connection.connect();
canvas.focus();
