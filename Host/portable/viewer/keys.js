// Keys and text as the agent's key commands: X11 keysyms, one complete stroke each.

// The special keys the agent knows, by the browser's key name.
const specialKeys = new Map([
  ['Enter', 0xff0d],
  ['Tab', 0xff09],
  ['Escape', 0xff1b],
  ['Backspace', 0xff08],
  ['Delete', 0xffff],
  ['ArrowLeft', 0xff51],
  ['ArrowUp', 0xff52],
  ['ArrowRight', 0xff53],
  ['ArrowDown', 0xff54],
]);

// The Unicode keysym rule: Latin-1 code points are their own keysym, the rest 0x01000000 + code.
export function keysymOfCharacter(character) {
  const code = character.codePointAt(0);
  if (code < 0x20 || (code >= 0x7f && code < 0xa0)) return null; // control characters
  if (code >= 0xd800 && code <= 0xdfff) return null; // half of a broken surrogate pair
  return code < 0x100 ? code : 0x01000000 + code;
}

// The keysym of a keydown's key name: a special key, or one character; null for anything else
// (modifiers, function keys, dead keys).
export function keysymOfKey(key) {
  if (specialKeys.has(key)) return specialKeys.get(key);
  const characters = [...key];
  return characters.length === 1 ? keysymOfCharacter(characters[0]) : null;
}

// Every character of a text as keysyms, line breaks as Return and tabs as Tab.
export function keysymsOfText(text) {
  const keysyms = [];
  for (const character of text.replace(/\r\n?/g, '\n')) {
    const keysym =
      character === '\n' ? 0xff0d : character === '\t' ? 0xff09 : keysymOfCharacter(character);
    if (keysym !== null) keysyms.push(keysym);
  }
  return keysyms;
}
