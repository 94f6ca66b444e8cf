// A frame from the agent as the host relays it: its JPEG, cut once at the restart markers, and for
// each viewer the message that brings the frame that viewer holds to this one. Viewers that hold
// the same frame share one message.
import { deltaMessage, splitJpeg } from './viewer/frame-delta.js';

let framesMade = 0;
// The segments that differ, while a delta is made; reused from frame to frame.
let changed = new Uint32Array(64);

function sameRange(a, aStart, aEnd, b, bStart, bEnd) {
  return aEnd - aStart === bEnd - bStart && a.compare(b, bStart, bEnd, aStart, aEnd) === 0;
}

export class RelayedFrame {
  #parts;
  #number = ++framesMade; // names this frame in the deltas of later ones, without holding it
  #deltas = null; // the message for a viewer, by the number of the frame it holds

  // `jpeg` is a Buffer.
  constructor(jpeg) {
    this.jpeg = jpeg;
    this.#parts = splitJpeg(jpeg);
  }

  // What to send a viewer that holds `held` (a RelayedFrame, or null for none): a delta when both
  // frames have the same header and segment count, else the whole JPEG.
  messageFor(held) {
    const to = this.#parts;
    const from = held?.#parts;
    if (!to || !from || from.segmentCount !== to.segmentCount) return this.jpeg;
    if (!sameRange(to.bytes, 0, to.headerEnd, from.bytes, 0, from.headerEnd)) return this.jpeg;
    const shared = this.#deltas?.get(held.#number);
    if (shared) return shared;
    const count = to.segmentCount;
    if (changed.length < count) changed = new Uint32Array(count);
    let changedCount = 0;
    for (let index = 0; index < count; index++) {
      const start = to.segmentStart(index);
      const fromStart = from.segmentStart(index);
      if (!sameRange(to.bytes, start, to.segmentEnds[index], from.bytes, fromStart, from.segmentEnds[index])) {
        changed[changedCount++] = index;
      }
    }
    const message = deltaMessage(to, changed, changedCount);
    (this.#deltas ??= new Map()).set(held.#number, message);
    return message;
  }
}
