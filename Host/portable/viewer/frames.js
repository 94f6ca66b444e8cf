// Rebuilds the host's frames, whole JPEGs or deltas against the frame before, decodes them and
// paints them on the canvas. Every message is applied in turn; frames that are rebuilt while one
// is decoding wait in one place: only the newest is painted.
import { FrameAssembler } from './frame-delta.js';

export class FramePainter {
  #assembler = new FrameAssembler();
  #canvas;
  #context;
  #onResize;
  #decoding = false;
  #waiting = null;
  #painted = 0;

  // `onResize` runs when a frame changes the canvas's size.
  constructor(canvas, onResize) {
    this.#canvas = canvas;
    this.#context = canvas.getContext('2d', { alpha: false, desynchronized: true });
    this.#onResize = onResize;
  }

  // `message` is a binary message from the host, as a Uint8Array. False for a delta that does not
  // fit the frame held: this page and the host disagree on it, and only a new connection, which
  // starts with a whole frame, sets that right.
  take(message) {
    let jpeg;
    try {
      jpeg = this.#assembler.take(message);
    } catch {
      return false;
    }
    this.#paint(new Blob([jpeg], { type: 'image/jpeg' }));
    return true;
  }

  async #paint(jpeg) {
    if (this.#decoding) {
      this.#waiting = jpeg;
      return;
    }
    this.#decoding = true;
    try {
      await this.#draw(jpeg);
    } catch {
      // A frame that does not decode is skipped; the next one replaces it.
    }
    this.#decoding = false;
    if (this.#waiting) {
      const next = this.#waiting;
      this.#waiting = null;
      this.#paint(next);
    }
  }

  // The frames painted since the last call.
  takePaintedCount() {
    const painted = this.#painted;
    this.#painted = 0;
    return painted;
  }

  async #draw(jpeg) {
    const canvas = this.#canvas;
    const bitmap = await createImageBitmap(jpeg);
    if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      this.#onResize();
    }
    this.#context.drawImage(bitmap, 0, 0);
    bitmap.close();
    this.#painted += 1;
    canvas.dispatchEvent(new Event('framepainted'));
  }
}
