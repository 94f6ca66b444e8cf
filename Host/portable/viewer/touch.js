// Touches on the canvas: a tap clicks, a long press right-clicks, one finger moved drags with the
// left button, two fingers moved together scroll, and two fingers pinched zoom the page's view of
// the remote screen (the remote itself is untouched). A touch the browser cancels lets go of
// whatever it held.
const longPress = 500; // ms held still for a right click
const slop = 10; // CSS pixels a finger may wander and still tap or long-press
const pinchRatio = 0.15; // change of the fingers' distance that makes two fingers a pinch
const leftButton = 1;
const rightButton = 2;

const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);
const middle = (a, b) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

export class TouchInput {
  #canvas;
  #pointer;
  #layout;
  #touches = new Map(); // pointerId -> { x, y } on the page
  #gesture = null; // { kind: 'pending' | 'drag' | 'done' | 'scroll' | 'pinch', ... }

  // `pointer` clicks, drags and scrolls on the remote; `layout` zooms the view.
  constructor(canvas, pointer, layout) {
    this.#canvas = canvas;
    this.#pointer = pointer;
    this.#layout = layout;
    const touch = (listener) => (event) => {
      if (event.pointerType !== 'touch') return;
      event.preventDefault();
      listener(event);
    };
    canvas.addEventListener('pointerdown', touch((event) => this.#down(event)));
    canvas.addEventListener('pointermove', touch((event) => this.#move(event)));
    canvas.addEventListener('pointerup', touch((event) => this.#up(event, false)));
    canvas.addEventListener('pointercancel', touch((event) => this.#up(event, true)));
  }

  #down(event) {
    this.#canvas.focus();
    this.#touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (this.#touches.size === 1) {
      const start = { x: event.clientX, y: event.clientY };
      const timer = setTimeout(() => this.#longPress(), longPress);
      this.#gesture = { kind: 'pending', start, timer };
    } else if (this.#touches.size === 2) {
      this.#endOneFinger(true);
      const [a, b] = this.#touches.values();
      this.#gesture = { kind: 'scroll', centre: middle(a, b), spread: distance(a, b) };
    }
  }

  #move(event) {
    const touch = this.#touches.get(event.pointerId);
    if (!touch) return;
    touch.x = event.clientX;
    touch.y = event.clientY;
    const gesture = this.#gesture;
    if (!gesture) return;
    if (gesture.kind === 'pending' && distance(touch, gesture.start) > slop) {
      clearTimeout(gesture.timer);
      gesture.kind = 'drag';
      this.#pointer.pointAt(gesture.start.x, gesture.start.y, leftButton);
    }
    if (gesture.kind === 'drag') this.#pointer.pointAt(touch.x, touch.y, leftButton);
    if ((gesture.kind === 'scroll' || gesture.kind === 'pinch') && this.#touches.size === 2) this.#twoFingers(gesture);
  }

  #twoFingers(gesture) {
    const [a, b] = this.#touches.values();
    const centre = middle(a, b);
    const spread = distance(a, b);
    if (gesture.kind === 'scroll' && Math.abs(spread / gesture.spread - 1) > pinchRatio) gesture.kind = 'pinch';
    if (gesture.kind === 'pinch') {
      this.#layout.zoomBy(spread / gesture.spread, centre, { x: centre.x - gesture.centre.x, y: centre.y - gesture.centre.y });
    } else {
      // Content follows the fingers: fingers moving down scroll up. Screen pixels, not page ones.
      const box = this.#canvas.getBoundingClientRect();
      this.#pointer.scroll(((centre.y - gesture.centre.y) * this.#canvas.height) / box.height);
    }
    gesture.centre = centre;
    gesture.spread = spread;
  }

  #up(event, cancelled) {
    const touch = this.#touches.get(event.pointerId);
    if (!touch) return;
    this.#touches.delete(event.pointerId);
    const gesture = this.#gesture;
    if (gesture && (gesture.kind === 'pending' || gesture.kind === 'drag')) {
      if (gesture.kind === 'pending' && !cancelled) {
        this.#pointer.pointAt(gesture.start.x, gesture.start.y, leftButton);
        this.#pointer.pointAt(gesture.start.x, gesture.start.y, 0);
      }
      this.#endOneFinger(false, touch);
    }
    if (this.#touches.size === 0) this.#gesture = null;
  }

  // Ends a one-finger gesture: a drag lets go where the finger is, a pending tap becomes nothing.
  #endOneFinger(quietly, at) {
    const gesture = this.#gesture;
    if (!gesture) return;
    clearTimeout(gesture.timer);
    if (gesture.kind === 'drag') {
      const where = at ?? [...this.#touches.values()][0] ?? gesture.start;
      this.#pointer.pointAt(where.x, where.y, 0);
    }
    gesture.kind = quietly ? 'done' : gesture.kind;
    if (!quietly) this.#gesture = { kind: 'done' };
  }

  #longPress() {
    const gesture = this.#gesture;
    if (gesture?.kind !== 'pending') return;
    gesture.kind = 'done';
    this.#pointer.pointAt(gesture.start.x, gesture.start.y, rightButton);
    this.#pointer.pointAt(gesture.start.x, gesture.start.y, 0);
  }
}
