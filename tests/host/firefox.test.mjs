// The viewer in Debian's Firefox, whose decoder is not Chromium's: the product on a private Xvfb,
// its frames painted where the client painted, and the canvas, painted from the changed rows
// alone, the very frame the host holds, also where frames come faster than the page decodes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { checkSlowPageCatchesUp, recordFrames, slowDecoding, startProbe, startProduct, startXvfb, unlikeHostFrame, waitFor } from './desktop.mjs';
import { startFirefox } from './firefox.mjs';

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
