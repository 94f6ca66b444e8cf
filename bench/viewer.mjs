// One viewer for the side-by-side runner: a page in headless Chromium (Debian's, through
// playwright-core) at the address given, the product's viewer or noVNC, and one line on standard
// output for each binary WebSocket message the page gets or sends, as the browser saw it:
//   r BYTES          a binary message received
//   s BYTES FIRST    a binary message sent, with its first byte (noVNC's message type)
//   c                a WebSocket closed
//   e TEXT           an error the page did not catch
// Text messages (the product's state messages) are left out. The end of standard input closes
// the browser and ends it.
//   node bench/viewer.mjs ADDRESS
import { startBrowser } from '../tests/host/desktop.mjs';

const address = process.argv[2];
if (!address) {
  process.stderr.write('usage: node bench/viewer.mjs ADDRESS\n');
  process.exit(2);
}

// Writes to a pipe are synchronous on Linux: each line leaves as its message is seen.
const report = (line) => process.stdout.write(line + '\n');

const browser = await startBrowser();
let closing = false;
const close = async () => {
  if (closing) return;
  closing = true;
  await browser.close();
  process.exit(0);
};
process.stdin.on('end', close);
process.stdin.on('error', close);
process.stdin.resume();

const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
page.on('websocket', (socket) => {
  socket.on('framereceived', ({ payload }) => {
    if (typeof payload !== 'string') report(`r ${payload.length}`);
  });
  socket.on('framesent', ({ payload }) => {
    if (typeof payload !== 'string') report(`s ${payload.length} ${payload.length ? payload[0] : -1}`);
  });
  socket.on('close', () => report('c'));
});
page.on('pageerror', (error) => report(`e ${error.message.replaceAll('\n', ' ')}`));
await page.goto(address);
