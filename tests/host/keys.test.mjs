import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keysymOfKey, keysymsOfText } from '../../Host/portable/viewer/keys.js';

test('keys become keysyms: special keys by theirs, characters by the Unicode rule', () => {
  const cases = [
    ['Enter', 0xff0d], ['Tab', 0xff09], ['Escape', 0xff1b], ['Backspace', 0xff08],
    ['Delete', 0xffff], ['ArrowLeft', 0xff51], ['ArrowUp', 0xff52], ['ArrowRight', 0xff53],
    ['ArrowDown', 0xff54], ['a', 0x61], [' ', 0x20], ['é', 0xe9], ['€', 0x010020ac],
    ['😀', 0x0101f600], ['Shift', null], ['F5', null], ['Dead', null], ['Home', null],
  ];
  for (const [key, keysym] of cases) assert.equal(keysymOfKey(key), keysym, key);
});

test('text becomes one key per character, line breaks as Return', () => {
  assert.deepEqual(keysymsOfText('aé€😀\r\nb\tc\u0007'), [
    0x61, 0xe9, 0x010020ac, 0x0101f600, 0xff0d, 0x62, 0xff09, 0x63,
  ]);
  assert.deepEqual(keysymsOfText('x\ud800y'), [0x78, 0x79]);
});
