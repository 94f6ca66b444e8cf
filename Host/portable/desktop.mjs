// The reference host: shares this computer's screen with browsers on the address it prints.
// Started by the launcher as `node desktop.mjs --background`; settings come from the environment.
import { makeSecret, printedHost } from './access.mjs';
import { AgentSupervisor } from './agent.mjs';
import { startViewerServer } from './server.mjs';
import { readSettings } from './settings.mjs';

function fail(text) {
  process.stderr.write(`Quillfen Host: ${text}\n`);
  process.exit(1);
}

let settings;
try {
  settings = readSettings();
} catch (error) {
  fail(error.message);
}

let viewers = null;
const supervisor = new AgentSupervisor({
  agentPath: settings.agentPath,
  onState: (state) => viewers.broadcastState(state),
  onFrame: (frame) => viewers.broadcastFrame(frame),
});
viewers = startViewerServer({ ...settings, secret: makeSecret(), supervisor });

let port;
try {
  port = await viewers.listen();
} catch (error) {
  fail(`cannot listen on ${settings.address} port ${settings.port} (${error.code ?? error.message})`);
}

// The one line that carries the secret; nothing else writes it anywhere.
process.stdout.write(
  `Quillfen is sharing this screen at ${viewers.addressFor(printedHost(settings.address), port)}\n`,
);

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await supervisor.stop();
  await viewers.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
