import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keysymOfKey, keysymOfNamedKey, keysymOfShortcutKey, keysymsOfText } from '../../Host/portable/viewer/keys.js';
import { chordKeys, specialKeys, unicodeKeysymBase } from '../../Host/portable/viewer/vocabulary.js';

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

test('a shortcut names its key: keys that type nothing by their keysyms, a character by the key that types it', () => {
  const cases = [
    // [key, code, named key, shortcut key]
    ['Home', 'Home', chordKeys.Home, chordKeys.Home],
    ['PageUp', 'PageUp', chordKeys.Prior, chordKeys.Prior],
    ['PrintScreen', 'PrintScreen', chordKeys.Print, chordKeys.Print],
    ['F1', 'F1', 0xffbe, 0xffbe],
    ['F24', 'F24', 0xffd5, 0xffd5],
    ['F25', 'F25', null, null],
    ['F0', '', null, null],
    ['Enter', 'NumpadEnter', 0xff8d, 0xff8d],
    ['Enter', 'Enter', specialKeys.Return, specialKeys.Return],
    ['c', 'KeyC', null, 0x63],
    ['T', 'KeyT', null, 0x54],
    ['с', 'KeyC', null, 0x63], // Cyrillic es on the C key: Ctrl+C as desktops take it
    ['2', 'Digit2', null, 0x32],
    ['é', 'Digit2', null, 0x32],
    ['é', 'Quote', null, 0xe9], // no Latin key to name it: the character
    ['Control', 'ControlLeft', null, null],
    ['Dead', 'BracketLeft', null, null],
  ];
  for (const [key, code, named, shortcut] of cases) {
    assert.equal(keysymOfNamedKey(key, code), named, `${key} ${code}`);
    assert.equal(keysymOfShortcutKey(key, code), shortcut, `${key} ${code}`);
  }
});
