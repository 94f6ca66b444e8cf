// What viewers send while the agent starts, kept in order and written once it is live: a click
// right after the picture appears is not lost. It begins with the pointers that viewers hold down
// (a new run holds nothing, so a held button is pressed again and its later release applies).
// Moves collapse into the newest one; past `pendingLimit` the senders are asked to wait, so a key,
// button or scroll is never dropped and what is kept stays bounded.
import { pointerCommand } from './viewer/vocabulary.js';

export const pendingLimit = 1000;

export class PendingInput {
  #entries = []; // { command, held }: `held` for a button a viewer holds, superseded by any pointer
  #buttons = 0; // as the agent will hold them after every entry; a new run holds none
  #buttonsBeforeLast = 0;
  #waiting = [];

  // `held`: pointer commands, the buttons that viewers hold down, the latest last.
  constructor(held) {
    for (const command of held) this.#push({ command, held: true });
  }

  // Keeps one command. Returns false when the sender should wait for `room()`.
  add(command) {
    const last = this.#entries.at(-1);
    if (command.type === pointerCommand && last?.command.type === pointerCommand && this.#replaces(last, command)) {
      // A pointer command says where the pointer is and what it holds: the newest says it all.
      const held = last.held && command.buttons === last.command.buttons;
      this.#entries[this.#entries.length - 1] = { command, held };
      this.#buttons = command.buttons;
    } else {
      this.#push({ command, held: false });
    }
    return this.#entries.length < pendingLimit;
  }

  // Settles once the commands are taken or dropped.
  room() {
    if (this.#entries.length < pendingLimit) return Promise.resolve();
    return new Promise((resolve) => this.#waiting.push(resolve));
  }

  // Every command kept, in order; nothing is kept after, and waiting senders go on.
  take() {
    const commands = this.#entries.map((entry) => entry.command);
    this.#entries = [];
    const waiting = this.#waiting;
    this.#waiting = [];
    for (const resolve of waiting) resolve();
    return commands;
  }

  // A held pointer is superseded by whatever pointer comes next; a move (the buttons as they were)
  // by the next one with the same buttons.
  #replaces(last, command) {
    if (last.held) return true;
    const lastIsMove = last.command.buttons === this.#buttonsBeforeLast;
    return lastIsMove && command.buttons === last.command.buttons;
  }

  #push(entry) {
    this.#entries.push(entry);
    if (entry.command.type !== pointerCommand) return;
    this.#buttonsBeforeLast = this.#buttons;
    this.#buttons = entry.command.buttons;
  }
}
