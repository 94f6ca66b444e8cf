// The mouse (or pen), its buttons and the wheel over the canvas, as the agent's pointer and scroll
// commands. Moves and wheel turns are sent once per animation frame; every change of the buttons
// held goes at once, a second button pressed or let go while another is held (which browsers
// report as a move) included. Touches are the touch module's.
import {
  highestButtons,
  highestScrollDelta,
  lowestScrollDelta,
  pointerCommand,
  scrollCommand,
} from './vocabulary.js';

// The browser's bits for the left (1) and right (2) buttons are the agent's; its highest value
// has both.
const agentButtonsMask = highestButtons;
const noButtons = 0;
// Pixels per unit of a wheel event's delta, by its deltaMode.
const wheelPixelsPerUnit = {
  [WheelEvent.DOM_DELTA_PIXEL]: 1,
  [WheelEvent.DOM_DELTA_LINE]: 40,
  [WheelEvent.DOM_DELTA_PAGE]: 800,
};
const wheelPixels = ({ deltaY, deltaMode }) =>
  deltaY * (wheelPixelsPerUnit[deltaMode] ?? wheelPixelsPerUnit[WheelEvent.DOM_DELTA_PIXEL]);
// The wheel turn that may wait to be sent, in pixels either way: a fast spin scrolls no further.
const longestWheelBacklog = 1000;

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// A position on the canvas as the fraction the agent expects: 0 and 1 are the centres of the
// first and last pixels.
function fraction(client, start, extent, pixels) {
  if (pixels < 2) return 0;
  const value = (((client - start) / extent) * pixels - 0.5) / (pixels - 1);
  return clamp(value, 0, 1);
}

export class PointerInput {
  #canvas;
  #send;
  #pointer = { x: 0, y: 0, buttons: noButtons };
  #movePending = false;
  #wheelPending = 0; // pixels, positive up
  #flushScheduled = false;

  // `send` takes a command for the agent.
  constructor(canvas, send) {
    this.#canvas = canvas;
    this.#send = send;
    const mouse = (listener) => (event) => event.pointerType !== 'touch' && listener(event);
    canvas.addEventListener('pointermove', mouse((event) => {
      if ((event.buttons & agentButtonsMask) !== this.#pointer.buttons) {
        this.#buttonsChanged(event);
        return;
      }
      this.#track(event);
      this.#movePending = true;
      this.#scheduleFlush();
    }));
    canvas.addEventListener('pointerdown', mouse((event) => {
      canvas.focus();
      canvas.setPointerCapture(event.pointerId);
      event.preventDefault();
      this.#buttonsChanged(event);
    }));
    canvas.addEventListener('pointerup', mouse((event) => this.#buttonsChanged(event)));
    // A pointer the browser takes away, or whose capture is lost, lets go as a pointerup does.
    for (const type of ['pointercancel', 'lostpointercapture']) {
      canvas.addEventListener(type, mouse(() => this.releaseButtons()));
    }
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    canvas.addEventListener('wheel', (event) => this.#wheel(event), { passive: false });
    // A button must not stay down on the remote when this window loses the pointer, nor when it
    // is let go off the canvas once the capture is gone.
    window.addEventListener('blur', () => this.releaseButtons());
    window.addEventListener('pointerup', mouse((event) => event.target !== canvas && this.releaseButtons()));
  }

  releaseButtons() {
    if (this.#pointer.buttons === noButtons) return;
    this.#pointer.buttons = noButtons;
    this.#sendPointer();
  }

  // The pointer at a point of the page, with exactly `buttons` held: the touch module's clicks and
  // drags.
  pointAt(clientX, clientY, buttons) {
    this.#track({ clientX, clientY });
    this.#pointer.buttons = buttons;
    this.#sendPointer();
  }

  // A wheel turn in pixels, positive up, sent with the next frame.
  scroll(pixels) {
    this.#wheelPending = clamp(this.#wheelPending + pixels, -longestWheelBacklog, longestWheelBacklog);
    this.#scheduleFlush();
  }

  #track(event) {
    const canvas = this.#canvas;
    const box = canvas.getBoundingClientRect();
    this.#pointer.x = fraction(event.clientX, box.left, box.width, canvas.width);
    this.#pointer.y = fraction(event.clientY, box.top, box.height, canvas.height);
  }

  #sendPointer() {
    this.#movePending = false;
    this.#send({ type: pointerCommand, ...this.#pointer });
  }

  #buttonsChanged(event) {
    this.#track(event);
    const buttons = event.buttons & agentButtonsMask;
    if (buttons === this.#pointer.buttons && event.type !== 'pointerdown') return;
    this.#pointer.buttons = buttons;
    this.#sendPointer();
  }

  #wheel(event) {
    event.preventDefault();
    this.#track(event);
    this.#movePending = true;
    // The agent's positive delta scrolls up, the browser's positive deltaY down.
    this.scroll(-wheelPixels(event));
  }

  // The wheel goes as steps the agent accepts.
  #scheduleFlush() {
    if (this.#flushScheduled) return;
    this.#flushScheduled = true;
    requestAnimationFrame(() => {
      this.#flushScheduled = false;
      if (this.#movePending) this.#sendPointer();
      while (Math.abs(this.#wheelPending) >= 1) {
        const step = clamp(Math.trunc(this.#wheelPending), lowestScrollDelta, highestScrollDelta);
        this.#send({ type: scrollCommand, delta: step });
        this.#wheelPending -= step;
      }
    });
  }
}
