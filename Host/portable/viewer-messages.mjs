// What a viewer's message does: a command goes to the agent, "retry" starts the agent again, a
// clipboard message goes to the remote clipboard. Only viewers with control are heard at all.
import { commandOf } from './commands.mjs';
import { clipboardWord, controlAccess, messageTooBigCode, pointerCommand, retryMessage } from './viewer/vocabulary.js';

// The longest message a viewer may send; a longer one ends its connection. Only a clipboard
// message may be longer, up to clipboardMessageLimit.
export const viewerMessageLimit = 4096;
const clipboardMessageStart = Buffer.from(`{"type":"${clipboardWord}",`);

// The handler of every viewer's messages: (session, data, isBinary), `session` a ViewerSession.
// `clipboard`, when given, is shared with the viewers who may control.
export function viewerMessages({ supervisor, clipboard }) {
  function received(viewer, data) {
    // A view-only viewer's page sends nothing; whatever comes from it anyway is dropped unread.
    if (viewer.access !== controlAccess) return;
    let message;
    try {
      message = JSON.parse(data.toString('utf8'));
    } catch {
      return;
    }
    if (message?.type === retryMessage) {
      supervisor.retry();
      return;
    }
    if (message?.type === clipboardWord) {
      if (!clipboard || !viewer.mayControl) return;
      const refused = clipboard.put(message.text);
      if (refused) viewer.clipboard({ refused });
      return;
    }
    const command = commandOf(message);
    if (!command) return;
    if (command.type === pointerCommand) viewer.pointed(command);
    if (!supervisor.send(command)) viewer.waitFor(supervisor.room());
  }

  return (viewer, data, isBinary) => {
    const clipboardShared = clipboard !== null && viewer.mayControl;
    const isClipboard = () => data.subarray(0, clipboardMessageStart.length).equals(clipboardMessageStart);
    if (data.length > viewerMessageLimit && !(clipboardShared && isClipboard())) {
      viewer.close(messageTooBigCode, 'Message too big');
      return;
    }
    if (!isBinary) received(viewer, data);
  };
}
