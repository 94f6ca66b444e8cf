import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { commandOf, lineOf } from '../../Host/portable/commands.mjs';
import {
  chordCommand,
  highestButtons,
  highestKeysym,
  highestScrollDelta,
  keyCommand,
  lowestKeysym,
  lowestScrollDelta,
  maxChordKeys,
  maxCommandLineBytes,
  pointerCommand,
  scrollCommand,
} from '../../Host/portable/viewer/vocabulary.js';

const commandLine = (message) => {
  const command = commandOf(message);
  return command && lineOf(command);
};

test('viewer messages become commands in the agent vocabulary, or nothing', () => {
  const pointer = (fields) => ({ type: pointerCommand, ...fields });
  const key = (keysym) => ({ type: keyCommand, key: keysym });
  const scroll = (delta) => ({ type: scrollCommand, delta });
  const chord = (keys) => ({ type: chordCommand, keys });
  const cases = [
    [chord([0xffe3, 0x63]), chord([0xffe3, 0x63])],
    [{ ...chord([0xffeb]), key: 1 }, chord([0xffeb])],
    [chord(new Array(maxChordKeys).fill(highestKeysym)), chord(new Array(maxChordKeys).fill(highestKeysym))],
    [chord([]), null],
    [chord(new Array(maxChordKeys + 1).fill(0xffe1)), null],
    [chord([0xffe3, '99']), null],
    [chord([0xffe3, 99.5]), null],
    [chord([0xffe3, highestKeysym + 1]), null],
    [chord('65507'), null],
    [{ type: chordCommand, keys: { length: 1, 0: 99 } }, null],
    [pointer({ x: 0.25, y: 1, buttons: highestButtons }), pointer({ x: 0.25, y: 1, buttons: highestButtons })],
    [pointer({ x: 0, y: 0, buttons: 0, extra: 'x'.repeat(5000) }), pointer({ x: 0, y: 0, buttons: 0 })],
    [key(0x0101f600), key(0x0101f600)],
    [key(highestKeysym), key(highestKeysym)],
    [scroll(lowestScrollDelta), scroll(lowestScrollDelta)],
    [scroll(2.0), scroll(2)],
    [pointer({ x: 1.0001, y: 0, buttons: 0 }), null],
    [pointer({ x: 0.5, y: 0.5 }), null],
    [pointer({ x: 0.5, y: 0.5, buttons: highestButtons + 1 }), null],
    [pointer({ x: '0.5', y: 0.5, buttons: 0 }), null],
    [pointer({ x: NaN, y: 0.5, buttons: 0 }), null],
    [key(97.5), null],
    [key(lowestKeysym - 1), null],
    [key(highestKeysym + 1), null],
    [scroll(highestScrollDelta + 1), null],
    [scroll('5'), null],
    [{ type: 'retry' }, null],
    [{ type: 'Key', key: 97 }, null],
    [[key(97)], null],
    [null, null],
    [keyCommand, null],
  ];
  for (const [message, command] of cases) {
    const line = commandLine(message);
    assert.deepEqual(line && JSON.parse(line), command, JSON.stringify(message));
  }
});

test('whatever a viewer sends, a command line is one short line of a known command or nothing', () => {
  const value = fc.oneof(fc.jsonValue(), fc.double(), fc.string({ unit: 'binary' }), fc.integer());
  const lookalike = fc.record(
    {
      type: fc.constantFrom(pointerCommand, keyCommand, scrollCommand, chordCommand),
      x: value, y: value, buttons: value, key: value, delta: value,
      keys: fc.oneof(value, fc.array(fc.oneof(value, fc.integer({ min: 0, max: highestKeysym })), { maxLength: 7 })),
    },
    { requiredKeys: ['type'] },
  );
  const known = {
    [pointerCommand]: ['type', 'x', 'y', 'buttons'],
    [keyCommand]: ['type', 'key'],
    [scrollCommand]: ['type', 'delta'],
    [chordCommand]: ['type', 'keys'],
  };
  fc.assert(
    fc.property(fc.oneof(fc.jsonValue(), lookalike), (message) => {
      const line = commandLine(message);
      if (line === null) return;
      assert.ok(Buffer.byteLength(line) <= maxCommandLineBytes);
      assert.match(line, /^[^\r\n]*\n$/);
      const command = JSON.parse(line);
      assert.deepEqual(Object.keys(command), known[command.type]);
    }),
    { numRuns: 2000 },
  );
});
