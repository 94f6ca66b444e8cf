// The canvas on the page: scaled to the window with its aspect kept, or pixel for pixel.
export class ScreenLayout {
  #stage;
  #canvas;
  #actualSize = false;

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
