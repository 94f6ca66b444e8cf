// Rebuilds the host's frames, whole JPEGs or deltas against the frame before, and paints them on
// the canvas. A delta repaints only the bands of rows it changed: those rows alone are decoded,
// which costs a small change little and shows it sooner. Every message is applied in turn; what
// arrives while a paint is decoding waits and is painted next, from the newest frame, with every
// band changed meanwhile.
import { bandJpeg, bandLayoutOf, stripsOf } from './frame-bands.js';
import { FrameAssembler } from './frame-delta.js';

// A JPEG as an image loaded from a data address: its bytes stay in this process, where a Blob
// would be handed to the browser's own process first, and the canvas decodes it as it draws it,
// the same pixels as any other way.
const base64Of = Uint8Array.prototype.toBase64
  ? (bytes) => bytes.toBase64()
  : (bytes) => {
      let text = '';
      const chunk = 0x2000;
      for (let at = 0; at < bytes.length; at += chunk) text += String.fromCharCode(...bytes.subarray(at, at + chunk));
      return btoa(text);
    };

function imageOf(jpeg) {
  const image = new Image();
  const loaded = new Promise((resolve, reject) => {
    image.onload = () => resolve(image);
    image.onerror = reject;
  });
  image.src = `data:image/jpeg;base64,${base64Of(jpeg)}`;
  return loaded;
}

// Past this many separate strips one decode of the whole frame is cheaper.
const mostStrips = 8;

export class FramePainter {
  #assembler = new FrameAssembler();
  #canvas;
  #context;
  #onResize;
  #painted = 0;
  #painting = false;
  // What the canvas lacks of the newest frame: all of it, or the bands flagged in #stale.
  #latest = null; // the newest frame's JPEG
  #layout = null; // its BandLayout, null when its bands cannot be decoded apart
  #wholeStale = false;
  #stale = new Uint8Array(0);
  #anyStale = false;
  #failed = false; // the last paint failed: the canvas may lack anything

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
    const assembler = this.#assembler;
    let jpeg;
    try {
      jpeg = assembler.take(message);
    } catch {
      return false;
    }
    const changed = assembler.changedSegments;
    if (changed === null) {
      this.#layout = assembler.parts && bandLayoutOf(assembler.parts);
      this.#wholeStale = true;
    } else if (changed.length > 0) {
      const layout = this.#layout;
      if (layout && !this.#failed) {
        for (const index of changed) this.#stale[layout.bandOf(index)] = 1;
        this.#anyStale = true;
      } else {
        this.#wholeStale = true;
      }
    }
    this.#latest = jpeg;
    this.#paint();
    return true;
  }

  // The frames painted since the last call.
  takePaintedCount() {
    const painted = this.#painted;
    this.#painted = 0;
    return painted;
  }

  async #paint() {
    if (this.#painting) return;
    this.#painting = true;
    while (this.#wholeStale || this.#anyStale) {
      try {
        const strips = this.#wholeStale ? null : stripsOf(this.#stale);
        await (strips && strips.length <= mostStrips ? this.#drawStrips(strips) : this.#drawWhole());
        this.#painted += 1;
        this.#canvas.dispatchEvent(new Event('framepainted'));
      } catch {
        // A frame that does not decode is skipped; the next one that changes anything is painted
        // whole.
        this.#failed = true;
      }
    }
    this.#painting = false;
  }

  #forgetStale() {
    this.#wholeStale = false;
    this.#anyStale = false;
    this.#stale.fill(0);
  }

  async #drawWhole() {
    const jpeg = this.#latest;
    const bands = this.#layout?.bandCount ?? 0;
    this.#forgetStale();
    if (this.#stale.length !== bands) this.#stale = new Uint8Array(bands);
    const image = await imageOf(jpeg);
    const canvas = this.#canvas;
    if (canvas.width !== image.naturalWidth || canvas.height !== image.naturalHeight) {
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      this.#onResize();
    }
    this.#context.drawImage(image, 0, 0);
    this.#failed = false;
  }

  // `strips` of the stale bands, each decoded with a band more above and below it, and all drawn
  // at once: the canvas never shows half a frame.
  async #drawStrips(strips) {
    const parts = this.#assembler.parts;
    const layout = this.#layout;
    this.#forgetStale();
    const images = await Promise.all(strips.map(({ from, to }) => imageOf(bandJpeg(parts, layout, from, to))));
    strips.forEach((strip, k) => {
      const [top, bottom] = layout.drawnRows(strip);
      const width = layout.width;
      this.#context.drawImage(images[k], 0, top - layout.rowOf(strip.from), width, bottom - top, 0, top, width, bottom - top);
    });
  }
}
