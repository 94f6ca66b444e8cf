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

// Entropy-coded bytes from any bytes: each 0xFF is stuffed with a 0x00.
export const stuffed = (bytes) => Buffer.from([...bytes].flatMap((byte) => (byte === 0xff ? [0xff, 0] : [byte])));
