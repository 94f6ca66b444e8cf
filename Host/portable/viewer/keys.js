// Keys and text as the agent's key and chord commands: X11 keysyms.
import { chordKeys, chordModifiers, firstFunctionKey, keysymOfCodePoint, specialKeys } from './vocabulary.js';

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

// Keys that type no character and that only a chord gives, by the browser's key name (F1 to F24
// are counted below).
const chordKeysByName = new Map([
  ['Home', chordKeys.Home],
  ['End', chordKeys.End],
  ['PageUp', chordKeys.Prior],
  ['PageDown', chordKeys.Next],
  ['Insert', chordKeys.Insert],
  ['ContextMenu', chordKeys.Menu],
  ['PrintScreen', chordKeys.Print],
  ['Pause', chordKeys.Pause],
]);
const keypadEnter = 0xff8d;
const functionKeyCount = 24;

// The modifiers a chord holds, in the order they go down, by the event's flags.
export const modifierFlags = [
  ['ctrlKey', chordModifiers.Control_L],
  ['altKey', chordModifiers.Alt_L],
  ['shiftKey', chordModifiers.Shift_L],
  ['metaKey', chordModifiers.Super_L],
];

// The keysym of a key that types no character, from a keydown's key and code; null for a
// character, a modifier or a key the agent cannot press.
export function keysymOfNamedKey(key, code = '') {
  if (code === 'NumpadEnter') return keypadEnter;
  if (specialKeysByName.has(key)) return specialKeysByName.get(key);
  if (chordKeysByName.has(key)) return chordKeysByName.get(key);
  const functionKey = /^F(\d{1,2})$/.exec(key);
  if (functionKey && Number(functionKey[1]) >= 1 && Number(functionKey[1]) <= functionKeyCount) {
    return firstFunctionKey + Number(functionKey[1]) - 1;
  }
  return null;
}

// The keysym naming the key of a shortcut: a key that types nothing, or the character. Where a
// layout types letters of another script, the key's Latin letter or digit names it, as browsers
// and desktops take Ctrl+C on such a layout.
export function keysymOfShortcutKey(key, code = '') {
  const named = keysymOfNamedKey(key, code);
  if (named !== null) return named;
  const characters = [...key];
  if (characters.length !== 1) return null;
  const latin = /^(?:Key([A-Z])|Digit(\d))$/.exec(code);
  if (latin && characters[0].codePointAt(0) > 0x7f) {
    return keysymOfCharacter(latin[1] ? latin[1].toLowerCase() : latin[2]);
  }
  return keysymOfCharacter(characters[0]);
}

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
