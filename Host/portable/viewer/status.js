// What the host says about the sharing, shown in the bar and, when something needs the viewer's
// attention, in a notice over the screen.
const millisecondsPerSecond = 1000;

function permissionAdvice({ screen, control }) {
  const settings = [!screen && 'Screen Recording', !control && 'Accessibility'].filter(Boolean);
  return (
    'Quillfen is not allowed to ' +
    [!screen && 'record this screen', !control && 'control it'].filter(Boolean).join(' or ') +
    '.\nOn the Mac, open System Settings › Privacy & Security › ' +
    settings.join(' and ') +
    ', turn Quillfen on, then try again.'
  );
}

export class HostStatus {
  #connection;
  #size;
  #notice;
  #noticeText;
  #retry;

  // `onRetry` runs when the viewer asks to try again.
  constructor({ connection, size, notice, noticeText, retry }, onRetry) {
    this.#connection = connection;
    this.#size = size;
    this.#notice = notice;
    this.#noticeText = noticeText;
    this.#retry = retry;
    retry.addEventListener('click', onRetry);
  }

  // `kind` is "live", "wait" or "fail".
  showConnection(label, kind) {
    this.#connection.textContent = label;
    this.#connection.dataset.kind = kind;
  }

  showState(state) {
    switch (state.state) {
      case 'live':
        this.showConnection('Live', 'live');
        this.#size.textContent = `${state.width} × ${state.height}`;
        this.#showNotice(null);
        break;
      case 'starting':
        this.showConnection('Starting the screen agent…', 'wait');
        this.#showNotice(null);
        break;
      case 'restarting': {
        const seconds = Math.ceil(state.pause / millisecondsPerSecond);
        this.showConnection('Screen agent stopped', 'wait');
        this.#showNotice(`The screen agent stopped. Starting it again in ${seconds} s…`);
        break;
      }
      case 'failed':
        this.showConnection('Not sharing', 'fail');
        this.#showNotice(state.error, true);
        break;
      case 'permission':
        this.showConnection('Permission needed', 'fail');
        this.#showNotice(permissionAdvice(state), true);
        break;
      default:
        this.showConnection('Not sharing', 'wait');
    }
  }

  #showNotice(message, canRetry) {
    this.#notice.hidden = !message;
    this.#noticeText.textContent = message ?? '';
    this.#retry.hidden = !canRetry;
  }
}
