import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { BrokenChannel, PacketParser } from '../../Host/portable/channel.mjs';
import {
  framePacket,
  maxPayloadSize,
  messagePacket,
  packetHeaderSize,
} from '../../Host/portable/viewer/vocabulary.js';
import { packet } from './packets.mjs';

function parse(chunks) {
  const parser = new PacketParser();
  const packets = [];
  for (const chunk of chunks) {
    parser.push(chunk, (type, payload) => packets.push([type, Buffer.from(payload).toString('latin1')]));
  }
  return { packets, midPacket: parser.midPacket };
}

const stream = Buffer.concat([
  packet(messagePacket, Buffer.from('{"width":1280,"height":800}')),
  packet(framePacket, Buffer.from([0xff, 0xd8, 0x00, 0x01, 0xff, 0xd9])),
  packet(framePacket, Buffer.alloc(0)),
  packet(messagePacket, Buffer.from('{"error":"Screen sharing stopped on the Mac."}')),
]);
const expected = parse([stream]).packets;

test('the same packets whether the stream comes whole, split at any byte or byte by byte', () => {
  assert.equal(expected.length, 4);
  assert.deepEqual(expected[2], [framePacket, '']);
  for (let cut = 0; cut <= stream.length; cut++) {
    assert.deepEqual(parse([stream.subarray(0, cut), stream.subarray(cut)]).packets, expected, `cut at ${cut}`);
  }
  const bytes = [...stream].map((byte) => Buffer.from([byte]));
  assert.deepEqual(parse(bytes).packets, expected);
});

test('a partial packet at the end is absent', () => {
  // Cut inside the header, after the header alone, inside the payload.
  for (const tail of [packetHeaderSize - 2, packetHeaderSize, packetHeaderSize + 4]) {
    const { packets, midPacket } = parse([stream, packet(framePacket, Buffer.alloc(8)).subarray(0, tail)]);
    assert.deepEqual(packets, expected);
    assert.equal(midPacket, true);
  }
  assert.equal(parse([stream]).midPacket, false);
});

test('the largest payload passes and a length of 0 or past the limit breaks the channel', () => {
  const largest = packet(framePacket, Buffer.alloc(maxPayloadSize, 7));
  const parser = new PacketParser();
  let size = -1;
  parser.push(largest.subarray(0, 1000), () => {});
  parser.push(largest.subarray(1000), (type, payload) => (size = payload.length));
  assert.equal(size, maxPayloadSize);

  for (const length of [0, maxPayloadSize + 2, 0xffffffff]) {
    const header = Buffer.alloc(packetHeaderSize);
    header.writeUInt32BE(length, 0);
    const seen = [];
    const broken = new PacketParser();
    assert.throws(
      () => broken.push(Buffer.concat([packet(messagePacket, Buffer.from('{}')), header]), (type) => seen.push(type)),
      BrokenChannel,
    );
    assert.deepEqual(seen, [messagePacket], 'the packets before it still count');
  }
});

// The framing read the obvious way, from the whole stream at once.
function referenceRead(bytes) {
  const packets = [];
  let offset = 0;
  const lengthSize = packetHeaderSize - 1; // the length counts the type byte after it
  while (bytes.length - offset >= packetHeaderSize) {
    const length = bytes.readUInt32BE(offset);
    if (length === 0 || length - 1 > maxPayloadSize) return { packets, broken: true };
    if (bytes.length - offset - lengthSize < length) break;
    const payload = bytes.subarray(offset + packetHeaderSize, offset + lengthSize + length);
    packets.push([bytes[offset + lengthSize], payload.toString('latin1')]);
    offset += lengthSize + length;
  }
  return { packets, broken: false, midPacket: offset < bytes.length };
}

// Reads `bytes` cut at the given points, as the pipe might hand them over.
function readSplit(bytes, cuts) {
  const parser = new PacketParser();
  const packets = [];
  const points = [...new Set(cuts.map((cut) => cut % (bytes.length + 1)))].sort((a, b) => a - b);
  let start = 0;
  try {
    for (const end of [...points, bytes.length]) {
      parser.push(bytes.subarray(start, end), (type, payload) =>
        packets.push([type, Buffer.from(payload).toString('latin1')]),
      );
      start = end;
    }
  } catch (error) {
    if (!(error instanceof BrokenChannel)) throw error;
    return { packets, broken: true };
  }
  return { packets, broken: false, midPacket: parser.midPacket };
}

const cuts = fc.array(fc.nat(), { maxLength: 20 });
const payload = fc.oneof(
  { weight: 4, arbitrary: fc.uint8Array({ maxLength: 64 }) },
  { weight: 1, arbitrary: fc.uint8Array({ minLength: 1000, maxLength: 70_000 }) },
);

test('any packets split at any points read as the reference framing reads them whole', () => {
  const packets = fc.array(fc.tuple(fc.integer({ min: 0, max: 255 }), payload), { maxLength: 12 });
  fc.assert(
    fc.property(packets, cuts, fc.nat(), (list, points, keep) => {
      const whole = Buffer.concat(list.map(([type, bytes]) => packet(type, Buffer.from(bytes))));
      const bytes = whole.subarray(0, whole.length - (keep % 6)); // sometimes cut short at the end
      const read = readSplit(bytes, points);
      assert.deepEqual(read, referenceRead(bytes));
      if (bytes === whole || keep % 6 === 0) assert.equal(read.packets.length, list.length);
    }),
    { numRuns: 300 },
  );
});

test('a stream with damaged bytes reads as the reference framing reads it', () => {
  // Valid packets with some length bytes overwritten: a bad length must break the channel at the
  // same place and deliver exactly the packets before it.
  const damage = fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { minLength: 1, maxLength: 4 });
  const type = fc.constantFrom(messagePacket, framePacket);
  const packets = fc.array(fc.tuple(type, fc.uint8Array({ maxLength: 40 })), { maxLength: 8 });
  fc.assert(
    fc.property(packets, damage, cuts, (list, hits, points) => {
      const whole = list.map(([type, data]) => packet(type, Buffer.from(data)));
      const bytes = Buffer.concat([...whole, Buffer.alloc(packetHeaderSize)]);
      for (const [at, value] of hits) bytes[at % bytes.length] = value;
      assert.deepEqual(readSplit(bytes, points), referenceRead(bytes));
    }),
    { numRuns: 500 },
  );
});
