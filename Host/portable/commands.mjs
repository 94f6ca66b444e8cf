// Turns a viewer's message into one command for the agent, exactly in the agent's vocabulary, or
// null. Only the keys the agent reads are passed on, so a line stays far below the agent's line
// limit (maxCommandLineBytes) whatever a viewer sends.
import {
  chordCommand,
  highestButtons,
  highestKeysym,
  highestScrollDelta,
  keyCommand,
  lowestButtons,
  lowestKeysym,
  lowestScrollDelta,
  maxChordKeys,
  pointerCommand,
  scrollCommand,
} from './viewer/vocabulary.js';

const isFraction = (value) => typeof value === 'number' && value >= 0 && value <= 1;
const isWholeIn = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;

export function commandOf(message) {
  if (message === null || typeof message !== 'object') return null;
  switch (message.type) {
    case pointerCommand: {
      const { x, y, buttons } = message;
      if (!isFraction(x) || !isFraction(y) || !isWholeIn(buttons, lowestButtons, highestButtons)) {
        return null;
      }
      return { type: pointerCommand, x, y, buttons };
    }
    case keyCommand:
      if (!isWholeIn(message.key, lowestKeysym, highestKeysym)) return null;
      return { type: keyCommand, key: message.key };
    case scrollCommand:
      if (!isWholeIn(message.delta, lowestScrollDelta, highestScrollDelta)) return null;
      return { type: scrollCommand, delta: message.delta };
    case chordCommand: {
      const { keys } = message;
      if (!Array.isArray(keys) || keys.length < 1 || keys.length > maxChordKeys) return null;
      if (!keys.every((key) => isWholeIn(key, lowestKeysym, highestKeysym))) return null;
      return { type: chordCommand, keys: [...keys] };
    }
    default:
      return null;
  }
}

export const lineOf = (command) => JSON.stringify(command) + '\n';
