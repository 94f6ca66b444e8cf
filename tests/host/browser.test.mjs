// The whole product in a browser: the launcher from a product folder, the host, the real agent
// on a private Xvfb, and the viewer page in headless Chromium.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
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
import { buttonsOf, keyEventsOf, menuCases, shortcutCases, stickyCase } from './input-cases.mjs';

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
const buildFolder = process.env.QUILLFEN_BUILD ?? new URL('../../build', import.meta.url).pathname;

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
  product?.kill();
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

test('shortcuts and keys that type nothing arrive as chords, characters as before', async () => {
  await page.locator('#screen').focus();
  for (const [keys, expected] of shortcutCases) {
    assert.deepEqual(await keyEventsOf(probe, () => page.keyboard.press(keys), expected.length), expected, keys);
  }
});

test('the keys menu sends what no browser gives a page, and sticky modifiers join the next key', async () => {
  for (const [name, expected] of menuCases) {
    await page.locator('#keys').click();
    assert.equal(await page.locator('#keys-menu').isVisible(), true);
    const item = page.getByRole('menuitem', { name, exact: true });
    assert.deepEqual(await keyEventsOf(probe, () => item.click(), expected.length), expected, name);
    assert.equal(await page.locator('#keys-menu').isHidden(), true, 'the menu closes');
  }
  await page.locator('#keys').click();
  await page.locator('[data-sticky="Control_L"]').click();
  await page.locator('[data-sticky="Shift_L"]').click();
  assert.equal(await page.locator('[data-sticky="Control_L"]').getAttribute('aria-pressed'), 'true');
  await page.locator('#keys').click();
  await page.locator('#screen').focus();
  assert.deepEqual(await keyEventsOf(probe, () => page.keyboard.press('l'), stickyCase.length), stickyCase);
  assert.equal(await page.locator('[data-sticky="Control_L"]').getAttribute('aria-pressed'), 'false', 'let go');
  assert.deepEqual(await keyEventsOf(probe, () => page.keyboard.press('l'), 2), ['+l/0', '-l/0']);
});

test('chorded buttons give every press and release; a lost capture lets go', async () => {
  const point = await pagePoint(0.5, 0.5);
  await page.mouse.move(point.x, point.y);
  const chorded = async () => {
    await page.mouse.down({ button: 'left' });
    await page.mouse.down({ button: 'right' });
    await page.mouse.up({ button: 'left' });
    await page.mouse.up({ button: 'right' });
  };
  assert.deepEqual(await buttonsOf(probe, chorded, 4), ['+1', '+3', '-1', '-3']);
  // A capture is taken and lost at the next event: a move on the canvas, then one off it.
  const lost = async () => {
    await page.mouse.down({ button: 'left' });
    await page.mouse.move(point.x + 5, point.y + 5);
    await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      for (let id = 0; id < 4; ++id) if (canvas.hasPointerCapture(id)) canvas.releasePointerCapture(id);
    });
    await page.mouse.move(point.x, 5);
  };
  assert.deepEqual(await buttonsOf(probe, lost, 2), ['+1', '-1']);
  await page.mouse.up({ button: 'left' });
});

test('touch: a tap clicks, a long press right-clicks, two fingers scroll, a cancelled drag holds nothing', async () => {
  const touch = await page.context().newCDPSession(page);
  await touch.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 2 });
  const { x, y } = await pagePoint(0.5, 0.5);
  const at = (points) => points.map(([px, py], id) => ({ x: px, y: py, id }));
  const send = (type, points) => touch.send('Input.dispatchTouchEvent', { type, touchPoints: at(points) });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  assert.deepEqual(await buttonsOf(probe, async () => {
    await send('touchStart', [[x, y]]);
    await send('touchEnd', []);
  }, 2), ['+1', '-1'], 'tap');
  assert.deepEqual(await buttonsOf(probe, async () => {
    await send('touchStart', [[x, y]]);
    await pause(800);
    await send('touchEnd', []);
  }, 2), ['+3', '-3'], 'long press');
  const scrolled = await buttonsOf(probe, async () => {
    await send('touchStart', [[x - 40, y], [x + 40, y]]);
    for (let step = 1; step <= 5; ++step) await send('touchMove', [[x - 40, y + step * 20], [x + 40, y + step * 20]]);
    await send('touchEnd', []);
  }, 2);
  assert.ok(scrolled.length >= 2 && scrolled.every((event) => /^[+-]4$/.test(event)), `fingers down scroll up: ${scrolled}`);
  assert.deepEqual(await buttonsOf(probe, async () => {
    await send('touchStart', [[x, y]]);
    await send('touchMove', [[x + 30, y + 30]]);
    await send('touchCancel', []);
  }, 2), ['+1', '-1'], 'a drag the browser cancels');
  // A pinch zooms the page's view only: nothing reaches the remote.
  assert.deepEqual(await buttonsOf(probe, async () => {
    await send('touchStart', [[x - 20, y], [x + 20, y]]);
    for (let step = 1; step <= 5; ++step) await send('touchMove', [[x - 20 - step * 20, y], [x + 20 + step * 20, y]]);
    await send('touchEnd', []);
  }, 0), [], 'a pinch');
  const zoomed = await page.evaluate(() => new DOMMatrix(getComputedStyle(document.getElementById('screen')).transform).a);
  assert.ok(zoomed > 2, `zoomed ${zoomed} times`);
  await page.evaluate(() => (document.getElementById('screen').style.transform = ''));
  await touch.send('Emulation.setTouchEmulationEnabled', { enabled: false });
  await touch.detach();
});

test('text typed on the on-screen keyboard, Backspace and Enter become key commands', async () => {
  await page.locator('#soft-keyboard-button').click();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'soft-keyboard');
  const typed = await keyEventsOf(probe, async () => {
    await page.keyboard.type('hé');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
  }, 8);
  assert.deepEqual(typed, ['+h/0', '-h/0', '+eacute/0', '-eacute/0', '+BackSpace/0', '-BackSpace/0', '+Return/0', '-Return/0']);
  await page.locator('#screen').focus();
});

// Another X client's side of the clipboard: the product's own helper, started apart, which
// reports what the remote clipboard gets and copies what it is given.
function startClipboardClient() {
  const child = spawn(join(buildFolder, 'bin/clipboard'), [], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: ['pipe', 'pipe', 'inherit'] });
  const heard = [];
  createInterface({ input: child.stdout }).on('line', (line) => heard.push(JSON.parse(line)));
  return { heard, copy: (text) => child.stdin.write(JSON.stringify({ text }) + '\n'), stop: () => child.kill() };
}

test('the clipboard both ways: copied on the remote shows in the page and reaches this computer on a click, text pasted on the page reaches the remote', async (t) => {
  const other = startClipboardClient();
  t.after(() => other.stop());
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(product.address).origin });
  const here = () => page.evaluate(() => navigator.clipboard.readText());
  await page.evaluate(() => navigator.clipboard.writeText("this computer's own"));
  await page.locator('#clipboard-button').waitFor();
  const copied = 'copied on the remote: naïve ✓\nline two';
  other.copy(copied);
  await waitFor(() => page.evaluate(() => document.getElementById('clipboard-text').value), 5000, 'the remote text');
  assert.equal(await page.locator('#clipboard-text').inputValue(), copied);
  await new Promise((resolve) => setTimeout(resolve, 300)); // time for a write that should not come
  assert.equal(await here(), "this computer's own", 'not without the viewer');
  assert.equal(await page.locator('#clipboard-button').getAttribute('aria-label'), 'Clipboard: text copied on the remote computer');
  await page.locator('#clipboard-button').click();
  await page.getByRole('button', { name: 'Copy to this computer' }).click();
  await waitFor(async () => (await here()) === copied, 5000, 'the text on this computer');
  assert.match(await page.locator('#clipboard-note').textContent(), /and here/);
  await page.locator('#clipboard-button').click();

  const pasted = 'from the page: café 😀';
  const keys = await keyEventsOf(probe, () => page.evaluate((text) => {
    const canvas = document.getElementById('screen');
    canvas.focus();
    canvas.dispatchEvent(new KeyboardEvent('keydown', { key: 'v', code: 'KeyV', ctrlKey: true, bubbles: true }));
    const data = new DataTransfer();
    data.setData('text/plain', text);
    canvas.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, pasted), 4);
  await waitFor(() => other.heard.some((message) => message.text === pasted), 5000, 'the X client reads the text');
  assert.deepEqual(keys, ['+Control_L/0', '+v/4', '-v/4', '-Control_L/4'], 'then Ctrl+V goes on');

  await page.locator('#clipboard-button').click();
  await page.locator('#clipboard-text').fill('x'.repeat((1 << 20) + 1));
  await page.locator('#clipboard-send').click();
  assert.match(await page.locator('#clipboard-note').textContent(), /larger than 1 MiB/);
  assert.equal(await page.locator('#clipboard-panel').isVisible(), true, 'the panel stays to say so');
  await page.locator('#clipboard-button').click();
  assert.equal(await page.locator('#clipboard-panel').isHidden(), true);
  await page.locator('#screen').focus();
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
  if (process.env.QUILLFEN_SCREENSHOT) await screenshotOfTheDemo(process.env.QUILLFEN_SCREENSHOT);
});

// The page as a person sees the demo: the remote's terminal and clock over the probe's window,
// the keys menu open.
async function screenshotOfTheDemo(path) {
  const environment = { ...process.env, DISPLAY: xvfb.display };
  const demo = [
    spawn('xclock', ['-update', '1', '-geometry', '200x200+1200+450'], { env: environment }),
    spawn('xterm', ['-geometry', '110x36+60+60', '-fa', 'Monospace', '-fs', '12', '-e', 'sh', '-c', 'echo "$ date"; date; echo "$ uname -sm"; uname -sm; exec sh'], { env: environment }),
  ];
  try {
    await new Promise((resolve) => setTimeout(resolve, 2500)); // drawn, and the frames with them
    await page.locator('#keys').click();
    await page.screenshot({ path });
    await page.locator('#keys').click();
  } finally {
    for (const child of demo) child.kill();
  }
}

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
