// What the host says about the sharing and about who watches, shown in the bar and, when
// something needs the viewer's attention, in a notice over the screen.
import { controlAccess } from './vocabulary.js';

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
  #watching;
  #viewOnly;
  #notice;
  #noticeText;
  #retry;
  #control = false;

  // `onRetry` runs when the viewer asks to try again.
  constructor({ connection, size, watching, viewOnly, notice, noticeText, retry }, onRetry) {
    this.#connection = connection;
    this.#size = size;
    this.#watching = watching;
    this.#viewOnly = viewOnly;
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

  // How many watch, this page included, and whether this page has control.
  showWatching({ watching, access }) {
    this.#control = access === controlAccess;
    this.#viewOnly.hidden = this.#control;
    document.body.dataset.access = access;
    this.#watching.textContent = `${watching} watching`;
  }

  // The host already has as many viewers as it allows.
  showRefused({ maxViewers }) {
    this.showConnection('Not connected', 'fail');
    this.#showNotice(
      `This screen already has ${maxViewers} viewers, the most it allows at once.\n` +
        'Try again once someone has left.',
      true,
    );
  }

  // The host no longer knows this page's address: it was started again, with new addresses.
  showAddressGone() {
    this.showConnection('Address no longer valid', 'fail');
    this.#watching.textContent = '';
    this.#showNotice(
      'This address no longer works: the screen sharing was started again with a new address.\n' +
        'Ask the person sharing their screen for the new one.',
    );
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
      // Only a viewer with control may try again; the host ignores anyone else's asking.
      case 'failed':
        this.showConnection('Not sharing', 'fail');
        this.#showNotice(state.error, this.#control);
        break;
      case 'permission':
        this.showConnection('Permission needed', 'fail');
        this.#showNotice(permissionAdvice(state), this.#control);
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
