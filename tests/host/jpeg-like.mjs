// JPEG-shaped files for the frame tests: the markers and segment structure of the agent's frames
// around made-up bytes. The host never decodes a frame, so only the structure matters to it.

// A marker segment with its length field and `body`.
const markerSegment = (code, body) => Buffer.from([0xff, code, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body]);

// `header` is the bytes of a table segment standing for the tables and the size; `segments` the
// entropy-coded data of each restart interval, already stuffed (every 0xFF followed by 0x00).
// One segment makes a file without restart markers.
export function jpegLike(header, segments) {
  const parts = [
    Buffer.from([0xff, 0xd8]),
    markerSegment(0xe0, Buffer.from('JFIF\0')),
    markerSegment(0xdb, header),
    markerSegment(0xda, Buffer.from([1, 1, 0, 0, 63, 0])),
  ];
  segments.forEach((segment, index) => {
    parts.push(segment, Buffer.from([0xff, index + 1 < segments.length ? 0xd0 + (index % 8) : 0xd9]));
  });
  return Buffer.concat(parts);
}

// A file like the agent's with a real frame header: `width` x `height` pixels, one component per
// sampling byte (horizontal factor in the high nibble), a restart every `interval` coding units
// (none when 0), frame code `code` (SOF0 unless told).
export function jpegFrame({ width, height, sampling = [0x22, 0x11, 0x11], interval, code = 0xc0 }, segments) {
  const frameHeader = [8, height >> 8, height & 0xff, width >> 8, width & 0xff, sampling.length];
  sampling.forEach((factors, c) => frameHeader.push(c + 1, factors, c === 0 ? 0 : 1));
  const parts = [
    Buffer.from([0xff, 0xd8]),
    markerSegment(0xe0, Buffer.from('JFIF\0')),
    markerSegment(0xdb, Buffer.from([0, 1, 2, 3])),
    markerSegment(code, Buffer.from(frameHeader)),
    markerSegment(0xc4, Buffer.from([0, 1])),
  ];
  if (interval) parts.push(markerSegment(0xdd, Buffer.from([interval >> 8, interval & 0xff])));
  parts.push(markerSegment(0xda, Buffer.from([1, 1, 0, 0, 63, 0])));
  segments.forEach((segment, index) => {
    parts.push(segment, Buffer.from([0xff, index + 1 < segments.length ? 0xd0 + (index % 8) : 0xd9]));
  });
  return Buffer.concat(parts);
}

// Entropy-coded bytes from any bytes: each 0xFF is stuffed with a 0x00.
export const stuffed = (bytes) => Buffer.from([...bytes].flatMap((byte) => (byte === 0xff ? [0xff, 0] : [byte])));
