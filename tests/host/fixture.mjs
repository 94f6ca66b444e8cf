// A product folder with the real host and a stand-in agent, and helpers to talk to the host.
import { spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import WebSocket from 'ws';

const repo = fileURLToPath(new URL('../../', import.meta.url));

// Asks a Node.js process's inspector for its heap after a full collection, in bytes.
async function heapAfterCollection(inspector) {
  const session = new WebSocket(inspector);
  await new Promise((resolve, reject) => {
    session.once('open', resolve);
    session.once('error', reject);
  });
  let id = 0;
  const call = (method) =>
    new Promise((resolve) => {
      const sent = ++id;
      session.on('message', (data) => {
        const reply = JSON.parse(data);
        if (reply.id === sent) resolve(reply.result);
      });
      session.send(JSON.stringify({ id: sent, method }));
    });
  await call('HeapProfiler.collectGarbage');
  const { usedSize } = await call('Runtime.getHeapUsage');
  session.close();
  await new Promise((resolve) => session.once('close', resolve));
  return usedSize;
}

export class HostUnderTest {
  // With `inspect`, the host runs with its inspector on a loopback port, for `memory`; with
  // `errors`, its standard error is kept in `errors` rather than shown; `clipboard` is the path of
  // the clipboard helper to put beside the agent, or 'fake' for the stand-in (none by default).
  constructor(environment = {}, { inspect = false, errors = false, clipboard = null } = {}) {
    this.folder = mkdtempSync(join(tmpdir(), 'quillfen-host-'));
    this.log = join(this.folder, 'agent.log');
    const portable = join(this.folder, 'Host/portable');
    // Laid out as scripts/make-product.sh lays out the host, package.json and all.
    cpSync(join(repo, 'Host/portable'), portable, { recursive: true });
    cpSync(join(repo, 'package.json'), join(portable, 'package.json'));
    symlinkSync(join(repo, 'node_modules'), join(portable, 'node_modules'));
    mkdirSync(join(this.folder, 'Host/bin'));
    // The stand-in agent runs from the repository, where its imports are found.
    const fakeAgent = pathToFileURL(join(repo, 'tests/host/fake-agent.mjs')).href;
    const wrapper = `#!/usr/bin/env node\nimport(${JSON.stringify(fakeAgent)});\n`;
    writeFileSync(join(this.folder, 'Host/bin/agent'), wrapper, { mode: 0o755 });
    const helper = join(this.folder, 'Host/bin/clipboard');
    if (clipboard === 'fake') {
      const fakeHelper = pathToFileURL(join(repo, 'tests/host/fake-clipboard.mjs')).href;
      writeFileSync(helper, `#!/usr/bin/env node\nimport(${JSON.stringify(fakeHelper)});\n`, { mode: 0o755 });
    } else if (clipboard) {
      symlinkSync(clipboard, helper);
    }
    const options = inspect ? ['--inspect=127.0.0.1:0'] : [];
    this.process = spawn(process.execPath, [...options, join(portable, 'desktop.mjs'), '--background'], {
      env: { ...process.env, QUILLFEN_PORT: '0', FAKE_AGENT_LOG: this.log, ...environment },
      stdio: ['ignore', 'pipe', inspect || errors ? 'pipe' : 'inherit'],
    });
    this.errors = '';
    if (errors) this.process.stderr.on('data', (chunk) => (this.errors += chunk));
    if (inspect) {
      this.inspector = new Promise((resolve) => {
        createInterface({ input: this.process.stderr }).on('line', (line) => {
          const address = /Debugger listening on (ws:\/\/\S+)/.exec(line);
          if (address) resolve(address[1]);
          else if (!/^(For help|Debugger (attached|ending))/.test(line)) process.stderr.write(line + '\n');
        });
      });
    }
    this.output = [];
    this.exited = new Promise((resolve) => this.process.on('exit', (code) => resolve(code)));
    // The first address printed (the control one, or the view-only one alone), then all of them
    // once the view-only line is out, and the certificate's fingerprint when one is printed.
    let printed, fingerprint;
    this.printed = new Promise((resolve) => (printed = resolve));
    this.fingerprint = new Promise((resolve) => (fingerprint = resolve));
    const addresses = {};
    createInterface({ input: this.process.stdout }).on('line', (line) => {
      this.output.push(line);
      const address = /https?:\/\/\S+/.exec(line)?.[0];
      if (line.startsWith('Quillfen is sharing this screen at ')) addresses.control = new URL(address);
      if (line.startsWith('View only: ')) {
        addresses.view = new URL(address);
        printed(addresses);
      }
      const found = /^Certificate SHA-256 fingerprint: (\S+)$/.exec(line);
      if (found) fingerprint(found[1]);
    });
    this.address = this.printed.then(({ control, view }) => control ?? view);
  }

  // The lines the host wrote when viewers came and went.
  comings() {
    return this.output.filter((line) => / viewer (arrived|left|refused) /.test(line));
  }

  agentLog() {
    if (this.finalLog) return this.finalLog;
    try {
      return readFileSync(this.log, 'utf8').split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  // The heap and the resident size in bytes, after a full collection.
  async memory() {
    const heap = await heapAfterCollection(await this.inspector);
    const status = readFileSync(`/proc/${this.process.pid}/status`, 'utf8');
    return { heap, resident: Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024 };
  }

  // The host's child processes, by process id.
  children() {
    const tasks = `/proc/${this.process.pid}/task`;
    return readdirSync(tasks).flatMap((task) =>
      readFileSync(`${tasks}/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number),
    );
  }

  openFiles() {
    return readdirSync(`/proc/${this.process.pid}/fd`).length;
  }

  // A viewer's socket, on the page `address` (the first printed by default). `states` has what
  // the host said of the agent, `told` what it said of the viewers.
  async viewer({ path = 'ws', origin, address } = {}) {
    const page = address ?? (await this.address);
    const socket = new WebSocket(new URL(path, page).href.replace(/^http/, 'ws'), {
      origin: origin ?? page.origin,
      rejectUnauthorized: false, // the host's own certificate is checked by its fingerprint
    });
    const states = [];
    const told = [];
    const frames = [];
    socket.on('message', (data, isBinary) => {
      if (isBinary) return frames.push(data);
      const message = JSON.parse(data);
      ('state' in message ? states : told).push(message);
    });
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    return { socket, states, told, frames, send: (message) => socket.send(JSON.stringify(message)) };
  }

  async stop() {
    this.process.kill('SIGTERM');
    const code = await this.exited;
    this.finalLog ??= this.agentLog();
    rmSync(this.folder, { recursive: true, force: true });
    return code;
  }
}

export async function eventually(condition, timeout = 5000) {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${condition}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
