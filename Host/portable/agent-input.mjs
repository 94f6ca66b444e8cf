// The agent's standard input. The agent reads it as fast as its main thread applies commands,
// which can be slower than viewers send them. While the pipe is full, pointer moves collapse into
// the newest one; past `backlogLimit` the senders are asked to wait. So only moves are ever
// dropped, never a button, key or scroll, and the host holds a bounded backlog.
import { lineOf } from './commands.mjs';
import { pointerCommand } from './viewer/vocabulary.js';

export const backlogLimit = 64 * 1024;

export class AgentInput {
  #stdin;
  #buttons = 0; // as the agent holds them after the lines written so far
  #move = null; // the newest move held back while the pipe is full
  #waiting = [];
  #closed = false;

  constructor(stdin) {
    this.#stdin = stdin;
    stdin.on('error', () => {}); // a closed pipe shows as the agent's end
    stdin.on('drain', () => {
      this.#writeMove();
      this.#wake();
    });
  }

  // Writes one command, or holds it back if it only moves the pointer and the pipe is full.
  // Returns false when the sender should wait for `room()` before sending more.
  send(command) {
    if (this.#closed) return true;
    const move = command.type === pointerCommand && command.buttons === this.#buttons;
    if (move && this.#stdin.writableNeedDrain) {
      this.#move = command;
      return true;
    }
    this.#writeMove();
    if (command.type === pointerCommand) this.#buttons = command.buttons;
    this.#stdin.write(lineOf(command));
    return this.#stdin.writableLength < backlogLimit;
  }

  // Settles once the backlog is below its bound again, or the agent is gone.
  room() {
    if (this.#closed || this.#stdin.writableLength < backlogLimit) return Promise.resolve();
    return new Promise((resolve) => this.#waiting.push(resolve));
  }

  // Ends the agent's input (it releases held buttons); nothing more is written.
  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#move = null;
    this.#stdin.end();
    this.#wake();
  }

  #writeMove() {
    if (!this.#move) return;
    this.#stdin.write(lineOf(this.#move));
    this.#move = null;
  }

  #wake() {
    const waiting = this.#waiting;
    this.#waiting = [];
    for (const resolve of waiting) resolve();
  }
}
