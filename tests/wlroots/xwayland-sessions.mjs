// The whole product sharing a headless sway with Xwayland on, session after session: a viewer
// arrives (the host asks the agent's status and starts it, and starts the clipboard helper, an X
// client of Xwayland), takes a frame and leaves; the host ends the agent after its linger, and the
// next viewer arrives. Fails at the first session in which the compositor ends.
//   node tests/wlroots/xwayland-sessions.mjs [SESSIONS] [--keep-going]
// With --keep-going a crashed sway is started again and the crashes are counted instead. The build
// is QUILLFEN_BUILD (build/ by default). Run as root, sway and the product run as the test user,
// as a session's programs run as its user (Xwayland lets no other user in).
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { processesUnder, waitFor } from '../host/desktop.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const testUser = 'quillfen-test';
const asRoot = process.getuid() === 0;
const user = asRoot
  ? { uid: Number(execFileSync('id', ['-u', testUser], { encoding: 'utf8' })), gid: Number(execFileSync('id', ['-g', testUser], { encoding: 'utf8' })) }
  : {};
const sessionTimeout = 20_000; // a viewer's first frame, and the agent's end after the viewer left

const [count = '40'] = process.argv.slice(2).filter((argument) => !argument.startsWith('--'));
const sessions = Number(count);
const keepGoing = process.argv.includes('--keep-going');
if (!Number.isInteger(sessions) || sessions < 1) {
  console.error('usage: node tests/wlroots/xwayland-sessions.mjs [SESSIONS] [--keep-going]');
  process.exit(2);
}

// sway as a session of its own would be started: headless, lazily starting Xwayland for the first
// X client, its debug log kept to be shown when it ends.
async function startSway() {
  const folder = mkdtempSync(join(tmpdir(), 'quillfen-sway-xwayland-'));
  const config = join(folder, 'config');
  writeFileSync(
    config,
    ['xwayland enable', 'default_border none', 'output HEADLESS-1 mode 1024x768 position 0 0',
      // Where a program started by sway finds Xwayland, as a user's terminal does.
      `exec printenv DISPLAY > ${join(folder, 'display')}`, ''].join('\n'),
  );
  let program = 'sway';
  let args = ['-d', '-c', config];
  if (asRoot) {
    chownSync(folder, user.uid, user.gid);
    chownSync(config, user.uid, user.gid);
    args = [`--reuid=${user.uid}`, `--regid=${user.gid}`, '--clear-groups', '--pdeathsig', 'SIGKILL', '--', program, ...args];
    program = 'setpriv';
  }
  const log = [];
  const child = spawn(program, args, {
    cwd: folder,
    env: {
      PATH: process.env.PATH,
      XDG_RUNTIME_DIR: folder,
      HOME: folder,
      WLR_BACKENDS: 'headless',
      WLR_RENDERER: 'pixman',
      WLR_LIBINPUT_NO_DEVICES: '1',
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  child.stderr.on('data', (chunk) => {
    log.push(chunk);
    if (log.length > 400) log.splice(0, log.length - 400);
  });
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));
  let status = null;
  ended.then((value) => (status = value));
  const socketNamed = (prefix) => readdirSync(folder).find((name) => name.startsWith(prefix) && !name.endsWith('.lock'));
  // The shell makes the file before printenv writes the line into it.
  const displayWritten = () => {
    const line = existsSync(join(folder, 'display')) ? readFileSync(join(folder, 'display'), 'utf8') : '';
    return line.endsWith('\n') ? line.trim() : null;
  };
  let display = null;
  try {
    await waitFor(() => status !== null || (socketNamed('wayland-') && socketNamed('sway-ipc.') && (display = displayWritten())),
      10_000, 'sway to start');
    if (status !== null) throw new Error(`sway did not start (${status})`);
  } catch (error) {
    child.kill('SIGKILL');
    rmSync(folder, { recursive: true, force: true });
    throw new Error(`${error.message}\n${Buffer.concat(log).toString()}`, { cause: error });
  }
  return {
    child,
    ended,
    status: () => status,
    display,
    socket: join(folder, socketNamed('wayland-')),
    log: () => Buffer.concat(log).toString(),
    stop: async () => {
      if (status === null) child.kill('SIGTERM');
      await ended;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// The product laid out by scripts/make-product.sh and its launcher started in the session, as a
// user starts it from a terminal there.
async function startProduct(sway) {
  const folder = mkdtempSync(join(tmpdir(), 'quillfen-product-'));
  chmodSync(folder, 0o755);
  const launcherPath = execFileSync(join(repo, 'scripts/make-product.sh'), [folder], { encoding: 'utf8' }).trim();
  const launcher = spawn(launcherPath, [], {
    env: { ...process.env, DISPLAY: sway.display, WAYLAND_DISPLAY: sway.socket, QUILLFEN_PORT: '0' },
    stdio: ['ignore', 'pipe', 'inherit'],
    ...user,
  });
  const exited = new Promise((resolve) => launcher.on('exit', (code, signal) => resolve(signal ?? code)));
  const stopAtExit = () => launcher.kill('SIGTERM'); // should this script end early
  process.on('exit', stopAtExit);
  exited.then(() => process.off('exit', stopAtExit));
  const address = await new Promise((resolve, reject) => {
    createInterface({ input: launcher.stdout }).on('line', (line) => {
      if (line.startsWith('Quillfen is sharing this screen at ')) resolve(/https?:\/\/\S+/.exec(line)[0]);
    });
    exited.then(() => reject(new Error('the launcher ended before printing an address')));
  });
  return { folder, launcher, address, exited, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

function agentsOf(product) {
  return processesUnder(product.folder).filter(({ commandLine }) => commandLine.includes('Host/bin/agent'));
}

function helpersOf(product) {
  return processesUnder(product.folder).filter(({ commandLine }) => commandLine.includes('Host/bin/clipboard'));
}

// One viewer's visit: its first frame, then it leaves and the host ends the agent.
async function visit(product, sway) {
  const page = new URL(product.address);
  const socket = new WebSocket(new URL('ws', page).href.replace(/^http/, 'ws'), { origin: page.origin });
  let frames = 0;
  socket.on('message', (data, isBinary) => (frames += isBinary ? 1 : 0));
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  await waitFor(() => frames > 0 || sway.status() !== null, sessionTimeout, 'a frame');
  // The clipboard helper runs beside the agent: one that Xwayland refused would not be started
  // again by the host.
  await waitFor(() => sway.status() !== null || helpersOf(product).length > 0, sessionTimeout, 'the clipboard helper');
  const closed = new Promise((resolve) => socket.once('close', resolve));
  socket.close();
  await closed;
  await waitFor(() => agentsOf(product).length === 0 || sway.status() !== null, sessionTimeout, 'the agent to end');
}

let sway = await startSway();
let product = await startProduct(sway);
let crashes = 0;
let done = 0;
const started = Date.now();
try {
  for (let session = 1; session <= sessions; session++) {
    await visit(product, sway);
    done = session;
    if (sway.status() === null) continue;
    crashes += 1;
    console.log(`session ${session}: sway ended (${sway.status()}); the end of its log:\n` +
      sway.log().split('\n').slice(-30).join('\n'));
    if (!keepGoing) break;
    product.launcher.kill('SIGTERM');
    await product.exited;
    product.remove();
    await sway.stop();
    sway = await startSway();
    product = await startProduct(sway);
  }
} finally {
  product.launcher.kill('SIGTERM');
  await product.exited;
  product.remove();
  await sway.stop();
}
const seconds = ((Date.now() - started) / 1000).toFixed(0);
console.log(`${done} sessions under sway with Xwayland in ${seconds} s: ${crashes} compositor crashes`);
process.exit(crashes ? 1 : 0);
