// Turns a viewer's message into one command for the agent, exactly in the agent's vocabulary, or
// null. Only the keys the agent reads are passed on, so a line stays far below the agent's
// 1024-byte limit whatever a viewer sends.

const isFraction = (value) => typeof value === 'number' && value >= 0 && value <= 1;
const isWholeIn = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;

export function commandOf(message) {
  if (message === null || typeof message !== 'object') return null;
  switch (message.type) {
    case 'pointer': {
      const { x, y, buttons } = message;
      if (!isFraction(x) || !isFraction(y) || !isWholeIn(buttons, 0, 3)) return null;
      return { type: 'pointer', x, y, buttons };
    }
    case 'key':
      if (!isWholeIn(message.key, 0, 0xffffffff)) return null;
      return { type: 'key', key: message.key };
    case 'scroll':
      if (!isWholeIn(message.delta, -100, 100)) return null;
      return { type: 'scroll', delta: message.delta };
    default:
      return null;
  }
}

export const lineOf = (command) => JSON.stringify(command) + '\n';
