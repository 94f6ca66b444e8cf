#!/usr/bin/env node
// Stands in for the screen agent: answers --status, streams small frames and records every
// command line it receives. FAKE_AGENT picks how it behaves, FAKE_AGENT_LOG where it records;
// FAKE_FRAME_FILE, when set, is a JPEG sent as every frame, or several separated by ':' sent in
// turn; FAKE_READ_AFTER, in milliseconds, how long it leaves its input unread, as an agent whose
// main thread is busy; FAKE_LIVE_AFTER, how long it takes to start capturing (it then logs
// "live").
import { appendFileSync, readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { framePacket, messagePacket } from '../../Host/portable/viewer/vocabulary.js';
import { packet } from './packets.mjs';

const mode = process.env.FAKE_AGENT ?? 'stream';
const log = (line) => appendFileSync(process.env.FAKE_AGENT_LOG, line + '\n');

if (process.argv.includes('--status')) {
  const allowed = mode !== 'no-permission';
  process.stdout.write(JSON.stringify({ screen: allowed, control: true }) + '\n');
  process.exit(0);
}

const message = (object) => packet(messagePacket, Buffer.from(JSON.stringify(object)));

log('start');
if (mode === 'fail') {
  process.stdout.write(message({ error: 'Screen sharing stopped on the Mac.' }), () => process.exit(2));
} else if (mode === 'broken') {
  process.on('SIGTERM', () => {
    log('SIGTERM');
    process.exit(0);
  });
  process.stdout.write(Buffer.concat([message({ width: 640, height: 400 }), Buffer.alloc(8)]));
  setInterval(() => {}, 1000);
} else {
  const liveAfter = Number(process.env.FAKE_LIVE_AFTER ?? 0);
  const frameBytes = Number(process.env.FAKE_FRAME_BYTES ?? 64);
  const files = process.env.FAKE_FRAME_FILE;
  const jpegs = files ? files.split(':').map((path) => readFileSync(path)) : null;
  let count = 0;
  let timer = null;
  setTimeout(() => {
    if (liveAfter) log('live'); // where the lines read before it show a host that wrote too early
    process.stdout.write(message({ width: 640, height: 400 }));
    timer = setInterval(() => {
      const frame = jpegs?.[count % jpegs.length] ?? Buffer.alloc(frameBytes, count & 0xff);
      if (!jpegs) frame.writeUInt32BE(count, 0);
      count += 1;
      process.stdout.write(packet(framePacket, frame));
      if (mode === 'crash' && count === 3) process.exit(1);
    }, Number(process.env.FAKE_FRAME_INTERVAL ?? 50));
  }, liveAfter);
  setTimeout(() => {
    const lines = createInterface({ input: process.stdin });
    lines.on('line', log);
    lines.on('close', () => {
      clearInterval(timer);
      log('end');
      process.exit(0);
    });
  }, Number(process.env.FAKE_READ_AFTER ?? 0));
}
