#!/usr/bin/env node
// Stands in for the clipboard helper: says it is ready; with FAKE_COPY_BYTES set, copies a text of
// that many bytes every FAKE_COPY_INTERVAL ms (each begins with its number and a space), each
// once the last has gone; leaves its input unread until SIGUSR1, then records, for each text it
// reads, its first FAKE_LOGGED characters in FAKE_CLIPBOARD_LOG, a line each. It ends with the
// host.
import { appendFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const logged = Number(process.env.FAKE_LOGGED ?? 16);
process.stdout.write(JSON.stringify({ ready: true }) + '\n');
process.stdin.pause();
process.on('SIGUSR1', () => {
  createInterface({ input: process.stdin, crlfDelay: Infinity }).on('line', (line) => {
    appendFileSync(process.env.FAKE_CLIPBOARD_LOG, JSON.parse(line).text.slice(0, logged) + '\n');
  });
});
process.stdin.on('end', () => process.exit(0));
// Unread, its input shows no end: it ends with the host instead.
const host = process.ppid;
setInterval(() => process.ppid !== host && process.exit(0), 200);

const bytes = Number(process.env.FAKE_COPY_BYTES ?? 0);
if (bytes > 0) {
  const padding = 'x'.repeat(bytes);
  let count = 0;
  const copy = () => {
    const text = `${count++} ${padding}`.slice(0, bytes);
    process.stdout.write(JSON.stringify({ text }) + '\n', () => setTimeout(copy, Number(process.env.FAKE_COPY_INTERVAL ?? 20)));
  };
  copy();
}
