import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { commandOf, lineOf } from '../../Host/portable/commands.mjs';

const commandLine = (message) => {
  const command = commandOf(message);
  return command && lineOf(command);
};

test('viewer messages become command lines in the agent vocabulary, or nothing', () => {
  const cases = [
    [{ type: 'pointer', x: 0.25, y: 1, buttons: 3 }, '{"type":"pointer","x":0.25,"y":1,"buttons":3}'],
    [{ type: 'pointer', x: 0, y: 0, buttons: 0, extra: 'x'.repeat(5000) }, '{"type":"pointer","x":0,"y":0,"buttons":0}'],
    [{ type: 'key', key: 0x0101f600 }, '{"type":"key","key":16905728}'],
    [{ type: 'key', key: 0xffffffff }, '{"type":"key","key":4294967295}'],
    [{ type: 'scroll', delta: -100 }, '{"type":"scroll","delta":-100}'],
    [{ type: 'scroll', delta: 2.0 }, '{"type":"scroll","delta":2}'],
    [{ type: 'pointer', x: 1.0001, y: 0, buttons: 0 }, null],
    [{ type: 'pointer', x: 0.5, y: 0.5 }, null],
    [{ type: 'pointer', x: 0.5, y: 0.5, buttons: 4 }, null],
    [{ type: 'pointer', x: '0.5', y: 0.5, buttons: 0 }, null],
    [{ type: 'pointer', x: NaN, y: 0.5, buttons: 0 }, null],
    [{ type: 'key', key: 97.5 }, null],
    [{ type: 'key', key: -1 }, null],
    [{ type: 'key', key: 2 ** 32 }, null],
    [{ type: 'scroll', delta: 101 }, null],
    [{ type: 'scroll', delta: '5' }, null],
    [{ type: 'retry' }, null],
    [{ type: 'Key', key: 97 }, null],
    [[{ type: 'key', key: 97 }], null],
    [null, null],
    ['key', null],
  ];
  for (const [message, line] of cases) {
    assert.equal(commandLine(message), line === null ? null : line + '\n', JSON.stringify(message));
  }
});

test('whatever a viewer sends, a command line is one short line of a known command or nothing', () => {
  const value = fc.oneof(fc.jsonValue(), fc.double(), fc.string({ unit: 'binary' }), fc.integer());
  const lookalike = fc.record(
    { type: fc.constantFrom('pointer', 'key', 'scroll'), x: value, y: value, buttons: value, key: value, delta: value },
    { requiredKeys: ['type'] },
  );
  const known = { pointer: ['type', 'x', 'y', 'buttons'], key: ['type', 'key'], scroll: ['type', 'delta'] };
  fc.assert(
    fc.property(fc.oneof(fc.jsonValue(), lookalike), (message) => {
      const line = commandLine(message);
      if (line === null) return;
      assert.ok(Buffer.byteLength(line) <= 1024);
      assert.match(line, /^[^\r\n]*\n$/);
      const command = JSON.parse(line);
      assert.deepEqual(Object.keys(command), known[command.type]);
    }),
    { numRuns: 2000 },
  );
});
