// One packet of the agent's channel, as the agent writes it: the length of the type byte and the
// payload (4 bytes, big-endian), the type byte, the payload.
import { packetHeaderSize } from '../../Host/portable/viewer/vocabulary.js';

export function packet(type, payload) {
  const header = Buffer.alloc(packetHeaderSize);
  header.writeUInt32BE(payload.length + 1, 0);
  header[packetHeaderSize - 1] = type;
  return Buffer.concat([header, payload]);
}
