// The reference host: shares this computer's screen with browsers on the address it prints.
// Started by the launcher as `node desktop.mjs --background`; settings come from the environment.
import { lookup } from 'node:dns/promises';
import { isIP } from 'node:net';
import { networkInterfaces } from 'node:os';
import { isLoopback, machineNames, makeSecrets, printedHost } from './access.mjs';
import { AgentSupervisor } from './agent.mjs';
import { ClipboardBridge } from './clipboard.mjs';
import { watchLauncher } from './launcher-tether.mjs';
import { startViewerServer } from './server.mjs';
import { readSettings } from './settings.mjs';
import { selfSignedCertificate } from './tls.mjs';
import { controlAccess, viewAccess } from './viewer/vocabulary.js';

// Whatever reads the host's lines may go away (a closed terminal, a log pipe that ended, a full
// disk): the lines are lost from then on, and the sharing goes on.
for (const stream of [process.stdout, process.stderr]) stream.on('error', () => {});

// SIGTERM and SIGINT end the host within this, whatever the agent and the viewers do.
const stopDeadline = 1_800;
const agentPatienceOnStop = 700;

function fail(text) {
  process.stderr.write(`Quillfen Host: ${text}\n`);
  process.exit(1);
}

// The names and addresses a made certificate is for: those a browser may use for `address`.
function certificateNames(address) {
  const names = new Set(['localhost', '127.0.0.1', '::1', ...machineNames()]);
  if (isIP(address)) names.add(address);
  else names.add(address.toLowerCase());
  if (address === '0.0.0.0' || address === '::') {
    for (const entry of Object.values(networkInterfaces()).flat()) if (entry) names.add(entry.address);
  }
  return [...names].filter((name) => name !== '0.0.0.0' && name !== '::');
}

let settings;
try {
  settings = readSettings();
} catch (error) {
  fail(error.message);
}

// Cleartext only where it never leaves the machine, as the address the name leads to says (the
// server checks the address it listens on again); elsewhere, the certificate named or one made
// now, whose fingerprint the person can compare with what the browser shows.
let resolvedAddress;
try {
  ({ address: resolvedAddress } = await lookup(settings.address));
} catch (error) {
  fail(`cannot find the address of QUILLFEN_ADDRESS "${settings.address}" (${error.code ?? error.message})`);
}
let tls = settings.tls;
let fingerprint = null;
if (!tls && !isLoopback(resolvedAddress)) {
  ({ fingerprint, ...tls } = await selfSignedCertificate(certificateNames(settings.address)));
}

const secrets = makeSecrets({ viewOnly: settings.viewOnly });
let viewers = null;
const supervisor = new AgentSupervisor({
  agentPath: settings.agentPath,
  onState: (state) => {
    viewers.broadcastState(state);
    if (state.state === 'live') clipboard.agentStarted();
  },
  onFrame: (frame) => viewers.broadcastFrame(frame),
  heldPointers: () => viewers.heldPointers(),
});
const clipboard = new ClipboardBridge({
  helperPath: settings.clipboardPath,
  onChange: (message) => viewers.broadcastClipboard(message),
});
viewers = startViewerServer({ ...settings, tls, secrets, supervisor, clipboard });

let port;
try {
  port = await viewers.listen();
} catch (error) {
  fail(`cannot listen on ${settings.address} port ${settings.port} (${error.code ?? error.message})`);
}

// Behind a proxy or tunnel, where it should forward to (no secret in it).
const host = printedHost(settings.address);
if (settings.publicUrl) {
  process.stdout.write(`Listening on ${tls ? 'https' : 'http'}://${host}:${port} for ${settings.publicUrl.href}\n`);
}
// The only lines that carry a secret; nothing else writes them anywhere.
if (!settings.viewOnly) {
  process.stdout.write(`Quillfen is sharing this screen at ${viewers.addressFor(controlAccess, host, port)}\n`);
}
process.stdout.write(`View only: ${viewers.addressFor(viewAccess, host, port)}\n`);
if (fingerprint) process.stdout.write(`Certificate SHA-256 fingerprint: ${fingerprint}\n`);

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  setTimeout(() => process.exit(0), stopDeadline).unref();
  clipboard.stop();
  await Promise.all([supervisor.stop(agentPatienceOnStop), viewers.close()]);
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
watchLauncher(stop);
