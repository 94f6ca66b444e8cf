import { test } from 'node:test';
import assert from 'node:assert/strict';
import { commandLine } from '../../Host/portable/commands.mjs';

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
