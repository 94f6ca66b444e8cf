// Reads the agent's channel: packets of a 4-byte big-endian length (of the type byte and the
// payload), a type byte and the payload. A length of 0 or past the limit means the stream can no
// longer be framed.
import { maxPayloadSize, packetHeaderSize } from './viewer/vocabulary.js';

const typeOffset = packetHeaderSize - 1; // the type byte ends the header

export class BrokenChannel extends Error {}

export class PacketParser {
  #header = Buffer.alloc(packetHeaderSize);
  #headerFill = 0;
  #type = 0;
  #payload = null; // a packet gathered across reads
  #payloadFill = 0;

  // Calls onPacket(type, payload) for every packet that `chunk` completes. A payload that lies
  // whole inside the chunk is passed as a view of it, without a copy. Throws BrokenChannel.
  push(chunk, onPacket) {
    let offset = 0;
    while (offset < chunk.length) {
      if (this.#payload === null) {
        const taken = Math.min(packetHeaderSize - this.#headerFill, chunk.length - offset);
        chunk.copy(this.#header, this.#headerFill, offset, offset + taken);
        this.#headerFill += taken;
        offset += taken;
        if (this.#headerFill < packetHeaderSize) return;
        this.#headerFill = 0;
        const length = this.#header.readUInt32BE(0);
        if (length === 0 || length - 1 > maxPayloadSize) {
          throw new BrokenChannel(`packet length ${length} is outside 1..${maxPayloadSize + 1}`);
        }
        this.#type = this.#header[typeOffset];
        const size = length - 1;
        if (chunk.length - offset >= size) {
          onPacket(this.#type, chunk.subarray(offset, offset + size));
          offset += size;
          continue;
        }
        this.#payload = Buffer.allocUnsafe(size);
        this.#payloadFill = 0;
      }
      const taken = Math.min(this.#payload.length - this.#payloadFill, chunk.length - offset);
      chunk.copy(this.#payload, this.#payloadFill, offset, offset + taken);
      this.#payloadFill += taken;
      offset += taken;
      if (this.#payloadFill === this.#payload.length) {
        const payload = this.#payload;
        this.#payload = null;
        onPacket(this.#type, payload);
      }
    }
  }

  // True while a packet has begun and not ended; at the end of the stream such a packet is absent.
  get midPacket() {
    return this.#headerFill > 0 || this.#payload !== null;
  }
}
