// How the host runs a program of the product beside it for the viewers (the screen agent, the
// clipboard helper): it runs while anyone watches and outlives the last viewer a moment, so a
// page that reloads finds it still there; one that ends on its own is started again after a
// pause that doubles up to a bound, back to the first after a run that went well for a while.

// How long a program outlives the last viewer.
export const lingering = 3_000;

const firstRestartPause = 500;
const longestRestartPause = 30_000;
const steadyRun = 10_000; // a run this long counts as healthy again

// The viewers a program runs for, and the moment it is let go after the last has left.
export class Watching {
  #count = 0;
  #linger;
  #timer = null;
  #letGo;

  // `letGo()` runs once the last viewer has been gone for `linger` ms.
  constructor(letGo, linger = lingering) {
    this.#letGo = letGo;
    this.#linger = linger;
  }

  get count() {
    return this.#count;
  }

  joined() {
    this.#count += 1;
    this.cancel();
  }

  // True when that was the last viewer: the program is let go after the linger.
  left() {
    this.#count -= 1;
    if (this.#count > 0) return false;
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.#letGo();
    }, this.#linger);
    return true;
  }

  // The program is not let go after all (a viewer came back, or it was stopped).
  cancel() {
    clearTimeout(this.#timer);
    this.#timer = null;
  }
}

// The pause before a program is started again.
export class RestartPause {
  #pause = firstRestartPause;

  get current() {
    return this.#pause;
  }

  // The pause to wait now; the next is twice as long, up to the longest.
  take() {
    const pause = this.#pause;
    this.lengthen();
    return pause;
  }

  lengthen() {
    this.#pause = Math.min(this.#pause * 2, longestRestartPause);
  }

  // A run that was healthy since `since` (performance.now(); 0 for never) for a steady run
  // starts the doubling over.
  runEnded(since) {
    if (since && performance.now() - since >= steadyRun) this.#pause = firstRestartPause;
  }
}
