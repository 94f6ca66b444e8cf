import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keysymOfKey, keysymsOfText } from '../../Host/portable/viewer/keys.js';
import { specialKeys, unicodeKeysymBase } from '../../Host/portable/viewer/vocabulary.js';

test('keys become keysyms: special keys by theirs, characters by the Unicode rule', () => {
  const { Return, Tab, Escape, BackSpace, Delete, Left, Up, Right, Down } = specialKeys;
  const cases = [
    ['Enter', Return], ['Tab', Tab], ['Escape', Escape], ['Backspace', BackSpace],
    ['Delete', Delete], ['ArrowLeft', Left], ['ArrowUp', Up], ['ArrowRight', Right],
    ['ArrowDown', Down], ['a', 0x61], [' ', 0x20], ['é', 0xe9], ['ÿ', 0xff],
    ['Ā', unicodeKeysymBase + 0x100], ['€', unicodeKeysymBase + 0x20ac],
    ['😀', unicodeKeysymBase + 0x1f600], ['Shift', null], ['F5', null], ['Dead', null], ['Home', null],
  ];
  for (const [key, keysym] of cases) assert.equal(keysymOfKey(key), keysym, key);
});

test('text becomes one key per character, line breaks as Return', () => {
  assert.deepEqual(keysymsOfText('aé€😀\r\nb\tc\u0007'), [
    0x61, 0xe9, unicodeKeysymBase + 0x20ac, unicodeKeysymBase + 0x1f600, specialKeys.Return,
    0x62, specialKeys.Tab, 0x63,
  ]);
  assert.deepEqual(keysymsOfText('x\ud800y'), [0x78, 0x79]);
});
