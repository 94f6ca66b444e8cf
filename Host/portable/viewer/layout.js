// The canvas on the page: scaled to the window with its aspect kept, or pixel for pixel; and a
// pinch's zoom of that view, the remote screen unchanged.
const largestZoom = 6;

export class ScreenLayout {
  #stage;
  #canvas;
  #actualSize = false;
  #zoom = { scale: 1, x: 0, y: 0 }; // CSS transform of the canvas, about its top-left corner

  constructor(stage, canvas) {
    this.#stage = stage;
    this.#canvas = canvas;
    new ResizeObserver(() => this.fit()).observe(stage);
  }

  // Switches between scaled and pixel for pixel; returns true for pixel for pixel.
  toggleActualSize() {
    this.#actualSize = !this.#actualSize;
    this.fit();
    return this.#actualSize;
  }

  // Zooms by `factor` about the page point `centre`, then moves the view by `pan` page pixels.
  // Zoomed back to 1 the view is as the layout places it.
  zoomBy(factor, centre, pan) {
    const zoom = this.#zoom;
    const scale = Math.min(largestZoom, Math.max(1, zoom.scale * factor));
    const box = this.#canvas.getBoundingClientRect();
    // The canvas point under the centre stays under it.
    const origin = { x: box.left - zoom.x, y: box.top - zoom.y };
    const applied = scale / zoom.scale;
    zoom.x = centre.x - origin.x - (centre.x - box.left) * applied + pan.x;
    zoom.y = centre.y - origin.y - (centre.y - box.top) * applied + pan.y;
    zoom.scale = scale;
    if (scale === 1) Object.assign(zoom, { x: 0, y: 0 });
    this.#canvas.style.transformOrigin = '0 0';
    this.#canvas.style.transform = `translate(${zoom.x}px, ${zoom.y}px) scale(${scale})`;
    return scale;
  }

  fit() {
    const stage = this.#stage;
    const canvas = this.#canvas;
    stage.classList.toggle('actual', this.#actualSize);
    let factor = 1;
    if (!this.#actualSize) {
      factor = Math.min(stage.clientWidth / canvas.width, stage.clientHeight / canvas.height) || 1;
    }
    canvas.style.width = `${Math.floor(canvas.width * factor)}px`;
    canvas.style.height = `${Math.floor(canvas.height * factor)}px`;
  }
}
