// Who watches: the viewers let in, each told how many watch and whether it has control; one
// turned away when the places are taken. The agent runs, and the clipboard is shared, while they
// watch. Says who comes and goes.
import { mayWatch } from './admission.mjs';
import { ViewerSession } from './viewer-session.mjs';
import { controlAccess, viewerLimitCode } from './viewer/vocabulary.js';

const accessName = (kind) => (kind === controlAccess ? 'control' : 'view only');

export class Watchers {
  #viewers = new Set(); // of ViewerSession
  #supervisor;
  #clipboard;
  #maxViewers;
  #controlShared;
  #received;
  #log;

  // `received(session, data, isBinary)` takes every viewer's messages; `controlShared`: whether
  // anyone may have control; `log` takes the arrive and leave lines; `clipboard`, when given, is
  // shared with the viewers who may control.
  constructor({ supervisor, clipboard, maxViewers, controlShared, received, log }) {
    this.#supervisor = supervisor;
    this.#clipboard = clipboard;
    this.#maxViewers = maxViewers;
    this.#controlShared = controlShared;
    this.#received = received;
    this.#log = log;
  }

  // A viewer whose `transport` is open, with `kind` of access: welcomed, or told why not.
  arrive(transport, kind, peer) {
    const limits = { maxViewers: this.#maxViewers, controlShared: this.#controlShared };
    if (mayWatch(kind, this.#viewers, limits)) this.#welcome(new ViewerSession(transport, kind, peer));
    else this.#refuse(transport, kind, peer);
  }

  // A pointer command for each control viewer holding a button down, the latest last.
  heldPointers() {
    return [...this.#viewers]
      .filter((viewer) => viewer.mayControl && viewer.buttons !== 0)
      .sort((a, b) => a.pointedAt - b.pointedAt)
      .map((viewer) => viewer.pointer);
  }

  tellAll(message) {
    for (const viewer of this.#viewers) viewer.tell(message);
  }

  // Told only to the viewers who may control: the remote clipboard's text, or why not.
  clipboardAll(message) {
    for (const viewer of this.#viewers) if (viewer.mayControl) viewer.clipboard(message);
  }

  // `frame` is a RelayedFrame.
  frameAll(frame) {
    for (const viewer of this.#viewers) viewer.frame(frame);
  }

  checkAlive() {
    for (const viewer of this.#viewers) viewer.checkAlive();
  }

  closeAll(code, reason) {
    for (const viewer of this.#viewers) viewer.close(code, reason);
  }

  terminateAll() {
    for (const viewer of this.#viewers) viewer.terminate();
  }

  // One line for each viewer that comes, goes or is turned away; never a secret.
  #say(what, peer, kind, after) {
    this.#log(`${new Date().toISOString()} viewer ${what} from ${peer} (${accessName(kind)})${after}`);
  }

  // Every viewer learns how many watch, and whether it has control.
  #tellWatching() {
    for (const viewer of this.#viewers) viewer.tell({ watching: this.#viewers.size, access: viewer.access });
  }

  #refuse(transport, kind, peer) {
    // Refused with places free: the last one is kept for control, and the others are taken.
    const watching = this.#viewers.size;
    const kept = watching < this.#maxViewers;
    this.#say('refused', peer, kind, `: ${watching} watching, ${kept ? 'the last place kept for control' : 'the most allowed'}`);
    transport.sendText(JSON.stringify({ refused: 'full', maxViewers: kept ? this.#maxViewers - 1 : this.#maxViewers }));
    transport.close(viewerLimitCode, 'Too many viewers');
  }

  #welcome(viewer) {
    const supervisor = this.#supervisor;
    const clipboard = this.#clipboard;
    this.#viewers.add(viewer);
    this.#say('arrived', viewer.peer, viewer.access, `, ${this.#viewers.size} watching`);
    this.#tellWatching();
    viewer.tell(supervisor.state);
    if (supervisor.lastFrame) viewer.frame(supervisor.lastFrame);
    supervisor.viewerJoined();
    const clipboardShared = clipboard !== null && viewer.mayControl;
    if (clipboardShared) {
      clipboard.viewerJoined();
      if (clipboard.available) viewer.clipboard({ available: true, ...clipboard.latest });
    }
    viewer.onMessage((data, isBinary) => this.#received(viewer, data, isBinary));
    viewer.onClose(() => {
      this.#viewers.delete(viewer);
      this.#say('left', viewer.peer, viewer.access, `, ${this.#viewers.size} watching`);
      this.#tellWatching();
      if (clipboardShared) clipboard.viewerLeft();
      // A viewer that leaves with a button down must not leave it held on the remote.
      if (viewer.buttons !== 0) supervisor.send({ ...viewer.pointer, buttons: 0 });
      supervisor.viewerLeft();
    });
  }
}
