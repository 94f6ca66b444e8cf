// The whole product in a browser: the launcher from a product folder, the host, the real agent
// on a private Xvfb, and the viewer page in headless Chromium.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { codePointOfKeysym, specialKeys } from '../../Host/portable/viewer/vocabulary.js';
import {
  checkSlowPageCatchesUp,
  processesUnder,
  recordFrames,
  slowDecoding,
  startBrowser,
  startProbe,
  startProduct,
  startXvfb,
  unlikeHostFrame,
  waitFor,
} from './desktop.mjs';

const screen = { width: 1440, height: 900 };
// The probe's blocks: their centres as fractions of the screen, and their colours.
const blocks = [
  { name: 'red', x: 0.2, y: 0.2, rgb: [0xe0, 0x20, 0x20] },
  { name: 'green', x: 0.75, y: 0.3, rgb: [0x20, 0xc0, 0x40] },
  { name: 'blue', x: 0.35, y: 0.75, rgb: [0x20, 0x40, 0xe0] },
  { name: 'white', x: 0.05, y: 0.5, rgb: [0xff, 0xff, 0xff] },
];

// The block the probe recolours on "flip", black first, then yellow.
const marker = { name: 'marker', x: 0.75, y: 0.65, rgb: [0xff, 0xff, 0x00] };

let xvfb, probe, product, browser, page;

before(async () => {
  xvfb = await startXvfb(screen.width, screen.height);
  probe = await startProbe(xvfb.display);
  product = await startProduct(xvfb.display);
  browser = await startBrowser();
  page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await page.addInitScript(recordFrames);
  await page.goto(product.address);
  await page.locator('#connection', { hasText: 'Live' }).waitFor();
  // The canvas has the remote's width before any frame: its placeholder is as wide.
  await waitFor(() => page.evaluate(() => window.framesPainted > 0));
  await waitFor(() => page.evaluate(() => document.getElementById('screen').width === 1280));
});

after(async () => {
  await browser?.close();
  product?.launcher.kill('SIGKILL');
  for (const { pid } of product ? processesUnder(product.folder) : []) process.kill(pid, 'SIGKILL');
  product?.remove();
  probe?.process.kill();
  xvfb?.process.kill();
});

// Where a point of the screen, given as fractions, shows on the page.
async function pagePoint(x, y) {
  const box = await page.locator('#screen').boundingBox();
  return { x: box.x + x * box.width, y: box.y + y * box.height, box };
}

const reportsAfter = (count, key) => probe.reports.slice(count).filter((report) => key in report);
const quietSpell = 300; // ms without a new report
async function reportsSettled() {
  for (let count = -1; count !== probe.reports.length; ) {
    count = probe.reports.length;
    await new Promise((resolve) => setTimeout(resolve, quietSpell));
  }
}

// The colour the canvas shows at a point of the screen, found through the page's layout.
async function shownAt(block) {
  const point = await pagePoint(block.x, block.y);
  return page.evaluate(({ x, y }) => {
    const canvas = document.getElementById('screen');
    const box = canvas.getBoundingClientRect();
    const at = [((x - box.left) / box.width) * canvas.width, ((y - box.top) / box.height) * canvas.height];
    return [...canvas.getContext('2d').getImageData(Math.floor(at[0]), Math.floor(at[1]), 1, 1).data.slice(0, 3)];
  }, point);
}

const shows = (pixel, block) => pixel.every((value, channel) => Math.abs(value - block.rgb[channel]) <= 24);

async function assertShown(shown) {
  for (const block of shown) {
    const pixel = await shownAt(block);
    assert.ok(shows(pixel, block), `${block.name}: ${pixel} against ${block.rgb}`);
  }
}

test('the page shows what the client painted, at the scaled places, and a change sent as a delta', async (t) => {
  const { box } = await pagePoint(0, 0);
  assert.ok(box.width < 1280 && Math.abs(box.width / box.height - 1.6) < 0.01, `scaled with its aspect: ${box.width}x${box.height}`);
  await assertShown(blocks);

  const sent = await page.evaluate(() => window.frameSizes.length);
  probe.tell('flip');
  await waitFor(async () => shows(await shownAt(marker), marker), 5000, 'the marker turned yellow');
  await assertShown([...blocks, marker]);
  const [whole] = await page.evaluate(() => window.frameSizes);
  const since = (await page.evaluate(() => window.frameSizes)).slice(sent);
  t.diagnostic(`bytes to the page: the first frame ${whole}, then ${since.join(', ')}`);
  assert.ok(since.length > 0 && since.every((size) => size < whole / 4), `${since} bytes against ${whole} whole`);
});

test('painted from the changed rows alone, the canvas is the very frame the host holds, even where decoding is slow', async () => {
  const wasYellow = shows(await shownAt(marker), marker);
  probe.tell('flip');
  await waitFor(async () => shows(await shownAt(marker), marker) !== wasYellow, 5000, 'the marker flipped');
  assert.equal(await unlikeHostFrame(page, product.address), 0, 'after a delta');

  // Frames come faster than this page decodes them: each paint brings the canvas to the newest
  // frame, with the rows changed in the frames it never painted.
  const slow = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await slow.addInitScript(recordFrames);
  await slow.addInitScript(slowDecoding, 300);
  await slow.goto(product.address);
  await waitFor(() => slow.evaluate(() => window.framesPainted > 0));
  try {
    await checkSlowPageCatchesUp(slow, probe, product.address);
  } finally {
    await slow.close();
  }
  assert.equal(await unlikeHostFrame(page, product.address), 0, 'the first page too');
});

test('clicks land on the X display at the mapped place', async () => {
  for (const [button, xButton, target] of [['left', 1, blocks[1]], ['right', 3, blocks[3]]]) {
    const seen = probe.reports.length;
    const point = await pagePoint(target.x, target.y);
    await page.mouse.click(point.x, point.y, { button });
    const [press] = await waitFor(() => reportsAfter(seen, 'button').length && reportsAfter(seen, 'button'));
    assert.equal(press.button, xButton);
    // One page pixel is about 1.3 screen pixels here.
    assert.ok(Math.abs(press.x - target.x * screen.width) <= 2, `x ${press.x}`);
    assert.ok(Math.abs(press.y - target.y * screen.height) <= 2, `y ${press.y}`);
  }
});

function characterOf(keysym) {
  if (keysym === specialKeys.Return) return '\n';
  return String.fromCodePoint(codePointOfKeysym(keysym));
}

test('keys typed on the page and "type text" arrive as the same characters', async () => {
  const seen = probe.reports.length;
  await page.locator('#screen').focus();
  await page.keyboard.type('Hi, there!');
  await page.keyboard.press('Enter');
  await page.locator('#type-text').click();
  await page.locator('#text').fill('Café à 5 € 😀\nok');
  await page.locator('#send-text').click();
  const expected = 'Hi, there!\nCafé à 5 € 😀\nok';
  const typed = () => reportsAfter(seen, 'key').map((report) => characterOf(report.key)).join('');
  await waitFor(() => typed().length >= expected.length, 10_000, 'the typed text').catch(() => {});
  assert.equal(typed(), expected);
});

test('a wheel turn gives wheel events in the browser direction', async () => {
  const point = await pagePoint(0.5, 0.5);
  await page.mouse.move(point.x, point.y);
  for (const [deltaY, xButton] of [[120, 5], [-120, 4]]) {
    const seen = probe.reports.length;
    await page.mouse.wheel(0, deltaY);
    await waitFor(() => reportsAfter(seen, 'button').length > 0);
    await reportsSettled();  // a turn's clicks may arrive apart: none may count for the next turn
    const presses = reportsAfter(seen, 'button');
    assert.ok(presses.every((press) => press.button === xButton), JSON.stringify(presses));
  }
  if (process.env.QUILLFEN_SCREENSHOT) await page.screenshot({ path: process.env.QUILLFEN_SCREENSHOT });
});

test('the page, its files and its socket refuse a wrong secret', async () => {
  const wrong = product.address.replace(/\/[^/]+\/$/, '/wrongsecretwrongsecret1/');
  for (const address of [wrong, wrong + 'viewer.js', product.address.replace(/\/[^/]+\/$/, '/')]) {
    assert.equal((await fetch(address)).status, 403, address);
  }
  const other = await browser.newPage();
  await other.goto(wrong).catch(() => {});
  assert.equal(await other.locator('canvas').count(), 0);
  await other.close();
});

const agents = () => processesUnder(product.folder).filter((found) => found.commandLine.includes('Host/bin/agent'));

test('closing the page ends the agent a few seconds later', async () => {
  assert.equal(agents().length, 1);
  await page.close();
  const closed = Date.now();
  await waitFor(() => agents().length === 0, 10_000, 'the agent to end');
  const waited = Date.now() - closed;
  assert.ok(waited >= 2000 && waited < 8000, `the agent ended ${waited} ms after the page closed`);
});

test('SIGTERM ends the launcher, the host and the agent with status 0', async () => {
  page = await browser.newPage();
  await page.goto(product.address);
  await page.locator('#connection', { hasText: 'Live' }).waitFor();
  assert.equal(agents().length, 1);
  product.launcher.kill('SIGTERM');
  assert.equal(await product.exited, 0);
  assert.deepEqual(processesUnder(product.folder), []);
  // The two addresses, then a line for each page that came or went, and nothing else.
  const [control, view, ...comings] = product.output;
  assert.equal(control, `Quillfen is sharing this screen at ${product.address}`);
  assert.equal(view, `View only: ${(await product.printed).view}`);
  assert.ok(comings.length >= 4 && comings.every((line) => / viewer (arrived|left) from /.test(line)), comings.join('\n'));
});
