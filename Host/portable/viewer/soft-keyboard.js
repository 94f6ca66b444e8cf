// The on-screen keyboard of a touch screen: the "Keyboard" button focuses a field the page never
// shows, which raises it, and what is typed there goes on as key commands, exact Unicode, with
// Backspace and Enter as the keys. The field keeps one character, so that Backspace always has
// something to delete and is reported.
import { keysymOfCharacter } from './keys.js';
import { specialKeys } from './vocabulary.js';

const filler = ' ';

export class SoftKeyboard {
  // `keyboard` sends the keys, with any sticky modifiers.
  constructor({ button, field }, { keyboard }) {
    const reset = () => {
      field.value = filler;
      field.setSelectionRange(filler.length, filler.length);
    };
    button.addEventListener('click', () => {
      reset();
      field.focus();
    });
    const press = (keysym) => keyboard.pressKeysym(keysym);
    const typeText = (text) => {
      for (const character of text) {
        const keysym = character === '\n' ? specialKeys.Return : keysymOfCharacter(character);
        if (keysym !== null) press(keysym);
      }
    };
    // A hardware key in the field (or a keyboard that reports its keys) is taken at keydown.
    field.addEventListener('keydown', (event) => {
      const keys = { Backspace: specialKeys.BackSpace, Enter: specialKeys.Return };
      if (!(event.key in keys) || event.isComposing) return;
      event.preventDefault();
      press(keys[event.key]);
    });
    field.addEventListener('beforeinput', (event) => {
      switch (event.inputType) {
        case 'insertText':
        case 'insertReplacementText':
          if (event.data) typeText(event.data);
          break;
        case 'insertLineBreak':
        case 'insertParagraph':
          press(specialKeys.Return);
          break;
        case 'deleteContentBackward':
          press(specialKeys.BackSpace);
          break;
        default:
          return; // composition: its text comes whole at its end
      }
      event.preventDefault();
    });
    field.addEventListener('compositionend', (event) => {
      if (event.data) typeText(event.data);
      reset();
    });
    field.addEventListener('input', reset);
  }
}
