// A JPEG cut at its restart markers, and the delta messages that carry a frame as the segments
// that changed. The host cuts every frame and sends a viewer a delta against the frame that viewer
// holds, or the whole JPEG; the viewer cuts whole JPEGs the same way and rebuilds a frame from a
// delta. Both run this module, so both cut a file at the same places. The framing is described
// in vocabulary.js.
import {
  deltaHeaderSize,
  deltaMessageKind,
  deltaRunHeaderSize,
  endOfImage,
  firstRestart,
  jpegMarker,
  jpegMarkerSize,
  restartCycle,
  startOfImage,
  startOfScan,
} from './vocabulary.js';

const stuffed = 0x00; // in coded data 0xFF 0x00 is a 0xFF byte, not a marker
const temporary = 0x01; // TEM: with SOI, EOI and the restarts, a marker without a length
const lengthSize = 2;
// Within a delta: the segment count after the kind; a run's length after its index.
const countOffset = 1;
const runLengthOffset = 4;

// The segments' ends while a file is cut, reused from file to file.
let ends = new Uint32Array(64);

// Where the parts of a JPEG lie: the header (SOI up to and including the SOS segment), then one
// segment per restart interval, each followed by its restart marker, the last by EOI.
export class JpegParts {
  // `segmentEnds[i]` is the offset of the marker that follows segment i.
  constructor(bytes, headerEnd, segmentEnds) {
    this.bytes = bytes;
    this.headerEnd = headerEnd;
    this.segmentEnds = segmentEnds;
  }

  get segmentCount() {
    return this.segmentEnds.length;
  }

  segmentStart(index) {
    return index === 0 ? this.headerEnd : this.segmentEnds[index - 1] + jpegMarkerSize;
  }

  segmentLength(index) {
    return this.segmentEnds[index] - this.segmentStart(index);
  }
}

function hasLength(code) {
  return !(code === stuffed || code === temporary || code === jpegMarker || (code >= firstRestart && code <= endOfImage));
}

// The offset just past the SOS segment, or -1 when the file does not begin SOI, marker segments,
// SOS, each marker without fill bytes.
function headerEndOf(bytes) {
  if (bytes.length < jpegMarkerSize || bytes[0] !== jpegMarker || bytes[1] !== startOfImage) return -1;
  for (let at = jpegMarkerSize; ; ) {
    if (at + jpegMarkerSize + lengthSize > bytes.length || bytes[at] !== jpegMarker) return -1;
    const code = bytes[at + 1];
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (!hasLength(code) || length < lengthSize) return -1;
    at += jpegMarkerSize + length;
    if (code === startOfScan) return at <= bytes.length ? at : -1;
  }
}

// The parts of a single-scan JPEG with restart markers RST0, RST1, … in turn and nothing after its
// EOI; null for any other file, which only travels whole.
export function splitJpeg(bytes) {
  const headerEnd = headerEndOf(bytes);
  if (headerEnd < 0) return null;
  let count = 0;
  for (let from = headerEnd; ; ) {
    const at = bytes.indexOf(jpegMarker, from);
    if (at < 0 || at + 1 >= bytes.length) return null;
    const code = bytes[at + 1];
    if (code === stuffed) {
      from = at + jpegMarkerSize;
      continue;
    }
    if (count === ends.length) {
      const grown = new Uint32Array(ends.length * 2);
      grown.set(ends);
      ends = grown;
    }
    ends[count++] = at;
    if (code === endOfImage) {
      const whole = at + jpegMarkerSize === bytes.length && count > 1;
      return whole ? new JpegParts(bytes, headerEnd, ends.slice(0, count)) : null;
    }
    if (code !== firstRestart + ((count - 1) % restartCycle)) return null;
    from = at + jpegMarkerSize;
  }
}

// The marker that follows segment `index` of `count`.
function writeMarkerAfter(index, count, into, at) {
  into[at] = jpegMarker;
  into[at + 1] = index + 1 < count ? firstRestart + (index % restartCycle) : endOfImage;
}

// The delta that turns a frame with the same header and segment count as `to` into `to`: the
// segments `changed[0..changedCount)` (ascending indices) with their bytes.
export function deltaMessage(to, changed, changedCount) {
  let size = deltaHeaderSize;
  for (let k = 0; k < changedCount; k++) size += deltaRunHeaderSize + to.segmentLength(changed[k]);
  const message = new Uint8Array(size);
  const fields = new DataView(message.buffer);
  message[0] = deltaMessageKind;
  fields.setUint32(countOffset, to.segmentCount);
  let at = deltaHeaderSize;
  for (let k = 0; k < changedCount; k++) {
    const index = changed[k];
    const start = to.segmentStart(index);
    const length = to.segmentLength(index);
    fields.setUint32(at, index);
    fields.setUint32(at + runLengthOffset, length);
    message.set(to.bytes.subarray(start, start + length), at + deltaRunHeaderSize);
    at += deltaRunHeaderSize + length;
  }
  return message;
}

export class DeltaMismatch extends Error {}

// The viewer's side: the frame it holds, and each message from the host turned into a whole JPEG.
export class FrameAssembler {
  #parts = null; // of the frame held, when it has restart markers
  #changed = null;

  // The whole JPEG that `message` stands for. A delta that does not fit the frame held throws
  // DeltaMismatch and leaves that frame as it was.
  take(message) {
    if (message[0] !== deltaMessageKind) {
      this.#parts = splitJpeg(message);
      this.#changed = null;
      return message;
    }
    const from = this.#parts;
    const fields = new DataView(message.buffer, message.byteOffset, message.byteLength);
    const count = message.length >= deltaHeaderSize ? fields.getUint32(countOffset) : -1;
    if (!from || count !== from.segmentCount) throw new DeltaMismatch('a delta against another frame');
    const changed = [];
    if (message.length > deltaHeaderSize) {
      this.#parts = rebuilt(from, message, fields, checkedSize(from, message, fields, changed));
    }
    this.#changed = changed;
    return this.#parts.bytes;
  }

  // The frame held, cut at its restart markers; null when it has none.
  get parts() {
    return this.#parts;
  }

  // The indices of the segments that the last message replaced, ascending; null when it was a
  // whole JPEG, which may differ everywhere.
  get changedSegments() {
    return this.#changed;
  }
}

// The size of the frame a delta makes from `from`, its runs' indices pushed on `indices`; throws
// unless its runs lie within it in ascending order.
function checkedSize(from, message, fields, indices) {
  let size = from.bytes.length;
  let next = 0; // the lowest index the next run may have
  for (let at = deltaHeaderSize; at < message.length; ) {
    if (at + deltaRunHeaderSize > message.length) throw new DeltaMismatch('a run cut short');
    const index = fields.getUint32(at);
    const length = fields.getUint32(at + runLengthOffset);
    if (index < next || index >= from.segmentCount) throw new DeltaMismatch(`segment ${index} out of order`);
    at += deltaRunHeaderSize + length;
    if (at > message.length) throw new DeltaMismatch('a segment cut short');
    size += length - from.segmentLength(index);
    indices.push(index);
    next = index + 1;
  }
  return size;
}

// The parts of the frame of `size` bytes that a checked delta makes from `from`.
function rebuilt(from, message, fields, size) {
  const count = from.segmentCount;
  const old = from.bytes;
  const bytes = new Uint8Array(size);
  const segmentEnds = new Uint32Array(count);
  bytes.set(old.subarray(0, from.headerEnd));
  let written = from.headerEnd;
  let kept = 0; // the first segment not yet written
  // Unchanged segments keep their bytes and their markers: they go over a stretch at a time.
  const keepUpTo = (end) => {
    if (kept === end) return;
    const start = from.segmentStart(kept);
    const stretch = end < count ? old.subarray(start, from.segmentStart(end)) : old.subarray(start);
    bytes.set(stretch, written);
    for (; kept < end; kept++) segmentEnds[kept] = written + from.segmentEnds[kept] - start;
    written += stretch.length;
  };
  for (let at = deltaHeaderSize; at < message.length; ) {
    const index = fields.getUint32(at);
    const length = fields.getUint32(at + runLengthOffset);
    at += deltaRunHeaderSize;
    keepUpTo(index);
    bytes.set(message.subarray(at, at + length), written);
    written += length;
    at += length;
    segmentEnds[index] = written;
    writeMarkerAfter(index, count, bytes, written);
    written += jpegMarkerSize;
    kept = index + 1;
  }
  keepUpTo(count);
  return new JpegParts(bytes, from.headerEnd, segmentEnds);
}
