// The frames the host sends viewers: every JPEG cut at its restart markers, each viewer sent what
// differs from the frame it holds, and the viewer's rebuilt file the very JPEG the host got.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { PacketParser } from '../../Host/portable/channel.mjs';
import { RelayedFrame } from '../../Host/portable/relayed-frame.mjs';
import { DeltaMismatch, FrameAssembler, splitJpeg } from '../../Host/portable/viewer/frame-delta.js';
import {
  deltaHeaderSize,
  deltaMessageKind,
  deltaRunHeaderSize,
  framePacket,
} from '../../Host/portable/viewer/vocabulary.js';
import { jpegLike, stuffed } from './jpeg-like.mjs';
import { packet } from './packets.mjs';

// What a viewer gets off the socket: a copy of the message, not at the start of its buffer.
function overTheWire(message) {
  const buffer = new Uint8Array(message.length + 3);
  buffer.set(message, 3);
  return buffer.subarray(3);
}

const segmentBytes = fc
  .array(fc.oneof(fc.constant(0xff), fc.constantFrom(0x00, 0xd0, 0xd9), fc.integer({ min: 0, max: 255 })), { maxLength: 24 })
  .map(stuffed);
const headers = [Buffer.from([0, 1, 2, 3]), Buffer.from([0, 1, 2, 4, 5])];
const header = fc.oneof(fc.constantFrom(...headers), fc.uint8Array({ minLength: 1, maxLength: 8 }).map(Buffer.from));

// Each step makes the next frame from the one before: some segments replaced, or a new frame
// (another header or segment count, or one segment: no restart markers), or a damaged file.
const step = fc.oneof(
  { weight: 4, arbitrary: fc.record({ edit: fc.array(fc.tuple(fc.nat(), segmentBytes), { maxLength: 4 }) }) },
  { weight: 2, arbitrary: fc.record({ header, segments: fc.array(segmentBytes, { minLength: 1, maxLength: 20 }) }) },
  { weight: 1, arbitrary: fc.record({ damage: fc.constantFrom('cut', 'trailing', 'misnumbered', 'filled'), at: fc.nat() }) },
);

// Frames as the model sees them, { header, segments } or { damaged }, with their files.
function framesOf(steps) {
  let last = { header: headers[0], segments: [stuffed([1, 2]), stuffed([3]), stuffed([0xff, 4])] };
  const frames = [];
  for (const s of steps) {
    if (s.edit) {
      const segments = [...(last.segments ?? [stuffed([9]), stuffed([8])])];
      for (const [index, bytes] of s.edit) segments[index % segments.length] = bytes;
      last = { header: last.header ?? headers[0], segments };
    } else if (s.segments) {
      last = s;
    } else {
      last = { damaged: damage(jpegLike(headers[1], [stuffed([1]), stuffed([2]), stuffed([3])]), s) };
    }
    frames.push({ ...last, jpeg: last.damaged ?? jpegLike(last.header, last.segments) });
  }
  return frames;
}

// A file near the agent's that must travel whole.
function damage(jpeg, { damage, at }) {
  const rst0 = jpeg.indexOf(Buffer.from([0xff, 0xd0]));
  switch (damage) {
    case 'cut':
      return jpeg.subarray(0, at % jpeg.length);
    case 'trailing':
      return Buffer.concat([jpeg, Buffer.from([at & 0xff])]);
    case 'misnumbered':
      return Buffer.concat([jpeg.subarray(0, rst0 + 1), Buffer.from([0xd1 + (at % 7)]), jpeg.subarray(rst0 + 2)]);
    default: // a fill byte before a marker
      return Buffer.concat([jpeg.subarray(0, rst0), Buffer.from([0xff]), jpeg.subarray(rst0)]);
  }
}

// The packets' payloads as the host's parser gives them from the agent's stream cut at `cuts`.
function throughTheChannel(jpegs, cuts) {
  const stream = Buffer.concat(jpegs.map((jpeg) => packet(framePacket, jpeg)));
  const points = [...new Set(cuts.map((cut) => cut % stream.length))].sort((a, b) => a - b);
  const parser = new PacketParser();
  const payloads = [];
  let from = 0;
  for (const point of [...points, stream.length]) {
    parser.push(stream.subarray(from, point), (type, payload) => payloads.push(payload));
    from = point;
  }
  return payloads;
}

const splittable = (frame) => !frame.damaged && frame.segments.length > 1;

// The size of the delta from `held` to `frame`, or null when `frame` must go whole.
function deltaSize(held, frame) {
  if (!held || !splittable(held) || !splittable(frame)) return null;
  if (!held.header.equals(frame.header) || held.segments.length !== frame.segments.length) return null;
  return frame.segments.reduce(
    (size, segment, i) => (segment.equals(held.segments[i]) ? size : size + deltaRunHeaderSize + segment.length),
    deltaHeaderSize,
  );
}

// The segments a viewer repaints: those that differ from its own frame's, or all (null) for a
// whole frame.
function changedSegments(held, frame, deltaSize) {
  if (deltaSize === null) return null;
  return frame.segments.flatMap((segment, i) => (segment.equals(held.segments[i]) ? [] : [i]));
}

test('every viewer rebuilds the very JPEG the host got, from only what differs from its own frame, and knows which segments those are', () => {
  const viewer = fc.record({ joinsAt: fc.nat({ max: 12 }), takes: fc.array(fc.boolean(), { maxLength: 16 }) });
  fc.assert(
    fc.property(
      fc.array(step, { minLength: 1, maxLength: 16 }),
      fc.array(viewer, { minLength: 1, maxLength: 4 }),
      fc.array(fc.nat(), { maxLength: 6 }),
      (steps, viewers, cuts) => {
        const frames = framesOf(steps);
        const payloads = throughTheChannel(frames.map((frame) => frame.jpeg), cuts);
        const watching = viewers.map(() => ({ assembler: new FrameAssembler(), held: null, heldModel: null }));
        payloads.forEach((payload, f) => {
          const relayed = new RelayedFrame(payload);
          viewers.forEach(({ joinsAt, takes }, v) => {
            // A viewer that skips a frame is one the host found still busy with the one before.
            if (f < joinsAt || takes[f - joinsAt] === false) return;
            const state = watching[v];
            const message = relayed.messageFor(state.held);
            const expected = deltaSize(state.heldModel, frames[f]);
            if (expected === null) assert.equal(message, payload, 'a whole frame goes as it came');
            else assert.deepEqual([message[0], message.length], [deltaMessageKind, expected]);
            const rebuilt = state.assembler.take(overTheWire(message));
            assert.ok(Buffer.from(rebuilt).equals(frames[f].jpeg), `viewer ${v}, frame ${f}`);
            assert.deepEqual(state.assembler.changedSegments, changedSegments(state.heldModel, frames[f], expected));
            Object.assign(state, { held: relayed, heldModel: frames[f] });
          });
        });
      },
    ),
    { numRuns: 300 },
  );
});

test('a JPEG is cut at its restart markers only when it is one scan with RST0, RST1, … in turn and ends at EOI', () => {
  const segments = [stuffed([1, 0xff, 2]), Buffer.alloc(0), stuffed([3])];
  const jpeg = jpegLike(headers[0], segments);
  const rst0 = jpeg.indexOf(Buffer.from([0xff, 0xd0]));
  const sos = jpeg.indexOf(Buffer.from([0xff, 0xda]));
  const parts = splitJpeg(jpeg);
  assert.equal(parts.segmentCount, 3);
  assert.equal(parts.headerEnd, sos + 10, 'the header ends with the SOS segment');
  segments.forEach((segment, i) => {
    const start = parts.segmentStart(i);
    assert.deepEqual(jpeg.subarray(start, start + parts.segmentLength(i)), segment, `segment ${i}`);
  });
  const nine = Array.from({ length: 9 }, (_, i) => stuffed([i]));
  assert.equal(splitJpeg(jpegLike(headers[0], nine)).segmentCount, 9, 'RST7 is followed by RST0');

  const whole = {
    'no restart markers': jpegLike(headers[0], [stuffed([1, 2, 3])]),
    'no EOI': jpeg.subarray(0, -2),
    'bytes after EOI': Buffer.concat([jpeg, Buffer.from([0])]),
    'RST1 first': Buffer.concat([jpeg.subarray(0, rst0), Buffer.from([0xff, 0xd1]), jpeg.subarray(rst0 + 2)]),
    'a fill byte before a marker': Buffer.concat([jpeg.subarray(0, rst0), Buffer.from([0xff]), jpeg.subarray(rst0)]),
    'a second scan': Buffer.concat([jpeg.subarray(0, rst0), jpeg.subarray(sos, rst0), jpeg.subarray(rst0)]),
    'no SOI': jpeg.subarray(2),
    'a header cut short': jpeg.subarray(0, sos + 5),
    'a header segment shorter than its length field': Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 1, 0xff, 0xd9]),
    'a restart marker in the header': Buffer.from([0xff, 0xd8, 0xff, 0xd0, 0, 2, 0xff, 0xd9]),
    empty: Buffer.alloc(0),
  };
  for (const [name, file] of Object.entries(whole)) assert.equal(splitJpeg(file), null, name);
});

test('a delta that does not fit the frame held is refused, and that frame stays', () => {
  const segments = [stuffed([1]), stuffed([2, 2]), stuffed([3])];
  const first = jpegLike(headers[0], segments);
  const next = jpegLike(headers[0], [segments[0], stuffed([7, 0xff]), segments[2]]);
  const delta = new RelayedFrame(next).messageFor(new RelayedFrame(first));
  assert.equal(delta.length, deltaHeaderSize + deltaRunHeaderSize + 3);

  const withFields = (write) => {
    const bytes = Buffer.from(delta);
    write(bytes);
    return bytes;
  };
  const refused = {
    'a run cut short': delta.subarray(0, -1),
    'a run header cut short': Buffer.concat([delta, Buffer.alloc(4)]),
    'another segment count': withFields((bytes) => bytes.writeUInt32BE(4, 1)),
    'an index past the last segment': withFields((bytes) => bytes.writeUInt32BE(3, deltaHeaderSize)),
    'a run out of order': Buffer.concat([delta, delta.subarray(deltaHeaderSize)]),
    'the kind alone': Buffer.from([deltaMessageKind]),
  };
  const assembler = new FrameAssembler();
  assert.throws(() => assembler.take(delta), DeltaMismatch, 'a delta before any whole frame');
  assembler.take(first);
  for (const [name, message] of Object.entries(refused)) assert.throws(() => assembler.take(message), DeltaMismatch, name);
  assert.deepEqual(Buffer.from(assembler.take(delta)), next);
  assembler.take(Buffer.from([0xff, 0xd8, 0xff, 0xd9])); // a JPEG without restart markers
  assert.throws(() => assembler.take(delta), DeltaMismatch, 'a delta after a file that cannot be cut');
});
