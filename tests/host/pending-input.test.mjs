import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PendingInput, pendingLimit } from '../../Host/portable/pending-input.mjs';
import { keyCommand, pointerCommand, scrollCommand } from '../../Host/portable/viewer/vocabulary.js';

const pointer = (x, buttons) => ({ type: pointerCommand, x, y: 0.5, buttons });
const key = (keysym) => ({ type: keyCommand, key: keysym });
const scroll = { type: scrollCommand, delta: 3 };

test('what a new run gets: held buttons first, then the commands in order, moves collapsed', () => {
  const cases = [
    ['a click while starting', [], [pointer(0.1, 1), pointer(0.1, 0)], [pointer(0.1, 1), pointer(0.1, 0)]],
    [
      'a drag: its press and release where they were, the moves between as the newest',
      [],
      [pointer(0.1, 0), pointer(0.2, 0), pointer(0.3, 1), pointer(0.4, 1), pointer(0.5, 1), pointer(0.6, 0)],
      [pointer(0.2, 0), pointer(0.3, 1), pointer(0.5, 1), pointer(0.6, 0)],
    ],
    ['a move never crosses a key or scroll', [], [pointer(0.1, 0), key(97), pointer(0.2, 0), scroll, pointer(0.3, 0)],
      [pointer(0.1, 0), key(97), pointer(0.2, 0), scroll, pointer(0.3, 0)]],
    ['a held button is pressed again on the new run', [pointer(0.1, 1)], [], [pointer(0.1, 1)]],
    ['a held button that moves is pressed where it went', [pointer(0.1, 1)], [pointer(0.2, 1), pointer(0.3, 1)], [pointer(0.3, 1)]],
    // Pressed again and released would be a second click: the new run holds nothing to let go.
    ['a held button let go while starting', [pointer(0.1, 1)], [pointer(0.2, 0)], [pointer(0.2, 0)]],
    ['a held button let go, then a click', [pointer(0.1, 1)], [pointer(0.2, 0), pointer(0.3, 0), pointer(0.3, 2), pointer(0.3, 0)],
      [pointer(0.3, 0), pointer(0.3, 2), pointer(0.3, 0)]],
    ['two viewers holding', [pointer(0.1, 1), pointer(0.2, 2)], [key(97)], [pointer(0.1, 1), pointer(0.2, 2), key(97)]],
  ];
  for (const [name, held, sent, expected] of cases) {
    const pending = new PendingInput(held);
    for (const command of sent) pending.add(command);
    assert.deepEqual(pending.take(), expected, name);
    assert.deepEqual(pending.take(), [], `${name}: taken once`);
  }
});

test('past the bound the sender is asked to wait, nothing is dropped, and it goes on once taken', async () => {
  const pending = new PendingInput([]);
  const answers = [];
  for (let i = 0; i < pendingLimit + 50; i++) {
    answers.push(pending.add(pointer(i / (pendingLimit + 50), 0)));
    answers.push(pending.add(key(0x61 + (i % 26))));
  }
  assert.equal(answers.indexOf(false), pendingLimit - 1, 'asked to wait at the bound');
  assert.ok(answers.slice(pendingLimit).every((answer) => !answer), 'and for as long as it is past it');
  let resumed = false;
  const room = pending.room().then(() => (resumed = true));
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(resumed, false);
  const taken = pending.take();
  await room;
  const keys = taken.filter((command) => command.type === keyCommand);
  assert.equal(keys.length, pendingLimit + 50);
  assert.ok(keys.every((command, i) => command.key === 0x61 + (i % 26)), 'every key, in order');
  await pending.room(); // empty again: room at once
});
