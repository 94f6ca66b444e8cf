// The viewer in Debian's Firefox, whose decoder is not Chromium's: the product on a private Xvfb,
// its frames painted where the client painted, and the canvas, painted from the changed rows
// alone, the very frame the host holds, also where frames come faster than the page decodes. Its
// keys, buttons, touches and clipboard work as in Chromium.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { checkSlowPageCatchesUp, recordFrames, slowDecoding, startProbe, startProduct, startXvfb, unlikeHostFrame, waitFor } from './desktop.mjs';
import { startFirefox } from './firefox.mjs';
import { buttonsOf, keyEventsOf, menuCases, shortcutCases, stickyCase } from './input-cases.mjs';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const viewport = { width: 1100, height: 760 };
// The probe's blocks (see tests/support/DesktopProbe.cpp): centres as fractions of the screen.
const blocks = [
  { name: 'red', x: 0.2, y: 0.2, rgb: [0xe0, 0x20, 0x20] },
  { name: 'green', x: 0.75, y: 0.3, rgb: [0x20, 0xc0, 0x40] },
  { name: 'blue', x: 0.35, y: 0.75, rgb: [0x20, 0x40, 0xe0] },
];
const marker = { x: 0.75, y: 0.65 };

let xvfb, probe, product, firefox, page;

before(async () => {
  xvfb = await startXvfb(1440, 900);
  probe = await startProbe(xvfb.display);
  product = await startProduct(xvfb.display);
  firefox = await startFirefox();
  page = await firefox.newPage(viewport, [recordFrames]);
  await page.goto(product.address);
  await waitFor(() => page.evaluate(() => window.framesPainted > 0 && document.getElementById('screen').width === 1280));
});

after(async () => {
  await firefox?.close();
  product?.launcher.kill('SIGTERM');
  await product?.exited;
  product?.remove();
  probe?.process.kill();
  xvfb?.process.kill();
});

// The canvas's colour at a point of the screen given as fractions.
const colourAt = (shown, { x, y }) =>
  shown.evaluate(({ x, y }) => {
    const canvas = document.getElementById('screen');
    const pixel = canvas.getContext('2d').getImageData(Math.floor(x * canvas.width), Math.floor(y * canvas.height), 1, 1).data;
    return [...pixel.slice(0, 3)];
  }, { x, y });

test('Firefox paints the client, and after deltas the very frame the host holds, even where decoding is slow', async () => {
  for (const block of blocks) {
    const pixel = await colourAt(page, block);
    assert.ok(pixel.every((value, channel) => Math.abs(value - block.rgb[channel]) <= 24), `${block.name}: ${pixel}`);
  }
  const before = String(await colourAt(page, marker));
  probe.tell('flip');
  await waitFor(async () => String(await colourAt(page, marker)) !== before, 5000, 'the marker flipped');
  assert.equal(await unlikeHostFrame(page, product.address), 0, 'after a delta');

  const slow = await firefox.newPage(viewport, [recordFrames], [slowDecoding, 300]);
  await slow.goto(product.address);
  await waitFor(() => slow.evaluate(() => window.framesPainted > 0));
  try {
    await checkSlowPageCatchesUp(slow, probe, product.address);
  } finally {
    await slow.close();
  }
  assert.equal(await unlikeHostFrame(page, product.address), 0, 'the first page too');
});

// A key with the modifiers before it ("Control+Shift+KeyT"): down in order, up in reverse.
async function press(combination) {
  const keys = combination.split('+');
  const modifiers = keys.slice(0, -1);
  for (const key of modifiers) await page.keyboard.down(key);
  await page.keyboard.press(keys.at(-1));
  for (const key of modifiers.reverse()) await page.keyboard.up(key);
}

const menuItem = (name) => page.locator(`::-p-aria([name="${name}"][role="menuitem"])`);

test('Firefox: shortcuts arrive as chords, and the keys menu and sticky modifiers work', async () => {
  await page.focus('#screen');
  // WebDriver's Enter is the keypad's; Firefox reports it so, and the remote gets KP_Enter.
  const cases = shortcutCases.map(([keys, expected]) =>
    [keys, keys.endsWith('Enter') ? expected.map((event) => event.replace('Return', 'KP_Enter')) : expected]);
  for (const [keys, expected] of cases) {
    assert.deepEqual(await keyEventsOf(probe, () => press(keys), expected.length), expected, keys);
  }
  for (const [name, expected] of menuCases) {
    await page.click('#keys');
    assert.deepEqual(await keyEventsOf(probe, () => menuItem(name).click(), expected.length), expected, name);
  }
  await page.click('#keys');
  await page.click('[data-sticky="Control_L"]');
  await page.click('[data-sticky="Shift_L"]');
  await page.click('#keys');
  await page.focus('#screen');
  assert.deepEqual(await keyEventsOf(probe, () => page.keyboard.press('l'), stickyCase.length), stickyCase);
});

// Where a point of the screen, given as fractions, shows on the page.
const pagePoint = async (x, y) => {
  const box = await page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().toJSON());
  return { x: box.left + x * box.width, y: box.top + y * box.height };
};
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('Firefox: chorded buttons, and touches: tap, long press, two-finger scroll, a cancelled drag', async () => {
  const { x, y } = await pagePoint(0.5, 0.5);
  await page.mouse.move(x, y);
  assert.deepEqual(await buttonsOf(probe, async () => {
    await page.mouse.down({ button: 'left' });
    await page.mouse.down({ button: 'right' });
    await page.mouse.up({ button: 'left' });
    await page.mouse.up({ button: 'right' });
  }, 4), ['+1', '+3', '-1', '-3']);

  const touch = page.touchscreen;
  assert.deepEqual(await buttonsOf(probe, async () => (await touch.touchStart(x, y)).end(), 2), ['+1', '-1'], 'tap');
  assert.deepEqual(await buttonsOf(probe, async () => {
    const finger = await touch.touchStart(x, y);
    await pause(800);
    await finger.end();
  }, 2), ['+3', '-3'], 'long press');
  const scrolled = await buttonsOf(probe, async () => {
    const fingers = [await touch.touchStart(x - 40, y), await touch.touchStart(x + 40, y)];
    for (let step = 1; step <= 5; ++step) {
      await fingers[0].move(x - 40, y + step * 20);
      await fingers[1].move(x + 40, y + step * 20);
    }
    for (const finger of fingers) await finger.end();
  }, 2);
  assert.ok(scrolled.length >= 2 && scrolled.every((event) => /^[+-]4$/.test(event)), `fingers down scroll up: ${scrolled}`);
  // WebDriver cannot cancel a touch: the page is told as the browser would tell it.
  await page.evaluate(() => {
    document.getElementById('screen').addEventListener('pointerdown', (event) => (window.lastPointer = event.pointerId));
  });
  assert.deepEqual(await buttonsOf(probe, async () => {
    const finger = await touch.touchStart(x, y);
    await finger.move(x + 30, y + 30);
    await page.evaluate(() => {
      const cancel = new PointerEvent('pointercancel', { pointerId: window.lastPointer, pointerType: 'touch', bubbles: true });
      document.getElementById('screen').dispatchEvent(cancel);
    });
    await finger.end();
  }, 2), ['+1', '-1'], 'a drag the browser cancels');
});

test('Firefox: the clipboard both ways', async (t) => {
  const build = process.env.QUILLFEN_BUILD ?? new URL('../../build', import.meta.url).pathname;
  const other = spawn(`${build}/bin/clipboard`, [], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => other.kill());
  const heard = [];
  createInterface({ input: other.stdout }).on('line', (line) => heard.push(JSON.parse(line)));
  await page.waitForSelector('#clipboard-button:not([hidden])');
  const copied = 'copied on the remote: naïve ✓';
  other.stdin.write(JSON.stringify({ text: copied }) + '\n');
  await waitFor(async () => (await page.$eval('#clipboard-text', (area) => area.value)) === copied, 5000, 'the remote text');

  // Through the clipboard panel (Chromium's test pastes into the frame).
  const pasted = 'from Firefox: café 😀';
  await page.click('#clipboard-button');
  await page.$eval('#clipboard-text', (area, text) => (area.value = text), pasted);
  await page.click('#clipboard-send');
  await waitFor(() => heard.some((message) => message.text === pasted), 5000, 'the X client reads the text');
});
