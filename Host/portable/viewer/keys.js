// Keys and text as the agent's key commands: X11 keysyms, one complete stroke each.
import { keysymOfCodePoint, specialKeys } from './vocabulary.js';

// The special keys the agent knows, by the browser's key name.
const specialKeysByName = new Map([
  ['Enter', specialKeys.Return],
  ['Tab', specialKeys.Tab],
  ['Escape', specialKeys.Escape],
  ['Backspace', specialKeys.BackSpace],
  ['Delete', specialKeys.Delete],
  ['ArrowLeft', specialKeys.Left],
  ['ArrowUp', specialKeys.Up],
  ['ArrowRight', specialKeys.Right],
  ['ArrowDown', specialKeys.Down],
]);

// The C0 and C1 control characters, and the halves of surrogate pairs, which a lone one is.
const firstPrintable = 0x20;
const c1Controls = { first: 0x7f, end: 0xa0 };
const surrogates = { first: 0xd800, end: 0xe000 };
const within = (code, { first, end }) => code >= first && code < end;

// A character's keysym by the Unicode rule; null for what types nothing.
export function keysymOfCharacter(character) {
  const code = character.codePointAt(0);
  if (code < firstPrintable || within(code, c1Controls) || within(code, surrogates)) return null;
  return keysymOfCodePoint(code);
}

// The keysym of a keydown's key name: a special key, or one character; null for anything else
// (modifiers, function keys, dead keys).
export function keysymOfKey(key) {
  if (specialKeysByName.has(key)) return specialKeysByName.get(key);
  const characters = [...key];
  return characters.length === 1 ? keysymOfCharacter(characters[0]) : null;
}

// Characters of a text that are typed as the key of the same name.
const charactersAsKeys = new Map([
  ['\n', specialKeys.Return],
  ['\t', specialKeys.Tab],
]);

// Every character of a text as keysyms, line breaks as Return and tabs as Tab.
export function keysymsOfText(text) {
  const keysyms = [];
  for (const character of text.replace(/\r\n?/g, '\n')) {
    const keysym = charactersAsKeys.get(character) ?? keysymOfCharacter(character);
    if (keysym !== null) keysyms.push(keysym);
  }
  return keysyms;
}
