import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BrokenChannel, PacketParser, payloadLimit } from '../../Host/portable/channel.mjs';

function packet(type, payload) {
  const header = Buffer.alloc(5);
  header.writeUInt32BE(payload.length + 1, 0);
  header[4] = type;
  return Buffer.concat([header, payload]);
}

function parse(chunks) {
  const parser = new PacketParser();
  const packets = [];
  for (const chunk of chunks) {
    parser.push(chunk, (type, payload) => packets.push([type, Buffer.from(payload).toString('latin1')]));
  }
  return { packets, midPacket: parser.midPacket };
}

const stream = Buffer.concat([
  packet(1, Buffer.from('{"width":1280,"height":800}')),
  packet(2, Buffer.from([0xff, 0xd8, 0x00, 0x01, 0xff, 0xd9])),
  packet(2, Buffer.alloc(0)),
  packet(1, Buffer.from('{"error":"Screen sharing stopped on the Mac."}')),
]);
const expected = parse([stream]).packets;

test('the same packets whether the stream comes whole, split at any byte or byte by byte', () => {
  assert.equal(expected.length, 4);
  assert.deepEqual(expected[2], [2, '']);
  for (let cut = 0; cut <= stream.length; cut++) {
    assert.deepEqual(parse([stream.subarray(0, cut), stream.subarray(cut)]).packets, expected, `cut at ${cut}`);
  }
  const bytes = [...stream].map((byte) => Buffer.from([byte]));
  assert.deepEqual(parse(bytes).packets, expected);
});

test('a partial packet at the end is absent', () => {
  for (const tail of [3, 5, 9]) {
    const { packets, midPacket } = parse([stream, packet(2, Buffer.alloc(8)).subarray(0, tail)]);
    assert.deepEqual(packets, expected);
    assert.equal(midPacket, true);
  }
  assert.equal(parse([stream]).midPacket, false);
});

test('the largest payload passes and a length of 0 or past the limit breaks the channel', () => {
  const largest = packet(2, Buffer.alloc(payloadLimit, 7));
  const parser = new PacketParser();
  let size = -1;
  parser.push(largest.subarray(0, 1000), () => {});
  parser.push(largest.subarray(1000), (type, payload) => (size = payload.length));
  assert.equal(size, payloadLimit);

  for (const length of [0, payloadLimit + 2, 0xffffffff]) {
    const header = Buffer.alloc(5);
    header.writeUInt32BE(length, 0);
    const seen = [];
    const broken = new PacketParser();
    assert.throws(
      () => broken.push(Buffer.concat([packet(1, Buffer.from('{}')), header]), (type) => seen.push(type)),
      BrokenChannel,
    );
    assert.deepEqual(seen, [1], 'the packets before it still count');
  }
});
