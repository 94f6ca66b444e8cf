// The bar's own figures and buttons: the frame rate, "Type text" with its dialog, and the 1:1
// switch. Each button gives the focus back to the canvas, so that keys go on to the remote.
const rateInterval = 1000; // milliseconds: the rate is frames per second

export class Toolbar {
  // `painter` counts the frames, `layout` scales the canvas, `keyboard` types the dialog's text.
  constructor({ rate, scale, typeText, textDialog, text }, { canvas, painter, layout, keyboard }) {
    setInterval(() => {
      rate.textContent = `${painter.takePaintedCount()} fps`;
    }, rateInterval);

    scale.addEventListener('click', () => {
      scale.setAttribute('aria-pressed', String(layout.toggleActualSize()));
      canvas.focus();
    });

    typeText.addEventListener('click', () => {
      text.value = '';
      textDialog.showModal();
    });
    textDialog.addEventListener('close', () => {
      if (textDialog.returnValue === 'send') keyboard.typeText(text.value);
      canvas.focus();
    });
  }
}
