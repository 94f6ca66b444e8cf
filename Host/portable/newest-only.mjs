// One item at a time through a sender that says when it is done with it; whatever is offered
// meanwhile waits, the newest taking the place of the one waiting (or, with `combine`, joined to
// it). For what is last-writer-wins, such as a clipboard: memory stays bounded whatever the pace
// of the one who offers and however slowly the other end takes it.
export class NewestOnly {
  #send;
  #combine;
  #busy = false;
  #waiting = null;

  // `send(item, done)` calls done() once the item has gone; `combine(waiting, newest)` is what
  // waits in their place.
  constructor(send, combine = (waiting, newest) => newest) {
    this.#send = send;
    this.#combine = combine;
  }

  offer(item) {
    if (this.#busy) {
      this.#waiting = this.#waiting === null ? item : this.#combine(this.#waiting, item);
      return;
    }
    this.#busy = true;
    this.#send(item, () => {
      this.#busy = false;
      const next = this.#waiting;
      this.#waiting = null;
      if (next !== null) this.offer(next);
    });
  }
}
