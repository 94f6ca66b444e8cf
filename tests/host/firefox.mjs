// Debian's Firefox (firefox-esr), headless, driven over WebDriver BiDi: the few commands the
// browser tests need, for a browser that playwright-core cannot drive.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import WebSocket from 'ws';

// A profile that asks nothing of the network and shows nothing on a first run.
const preferences = {
  'app.update.disabledForTesting': true,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'network.connectivity-service.enabled': false,
  'services.settings.server': 'data:,',
};

// A page of the browser: `evaluate(fn, arg)` runs `fn(arg)` in it and gives its result, which
// must survive JSON.
class Page {
  #browser;
  #context;

  constructor(browser, context) {
    this.#browser = browser;
    this.#context = context;
  }

  async goto(url) {
    await this.#browser.send('browsingContext.navigate', { context: this.#context, url, wait: 'complete' });
  }

  async evaluate(fn, arg = null) {
    const { result } = await this.#browser.send('script.callFunction', {
      functionDeclaration: `async (arg) => JSON.stringify(await (${fn})(JSON.parse(arg)))`,
      arguments: [{ type: 'string', value: JSON.stringify(arg) }],
      target: { context: this.#context },
      awaitPromise: true,
    });
    if (result.type !== 'string') throw new Error(`evaluate gave ${JSON.stringify(result)}`);
    return result.value === undefined ? undefined : JSON.parse(result.value);
  }

  close() {
    return this.#browser.send('browsingContext.close', { context: this.#context });
  }
}

class Firefox {
  #process;
  #socket;
  #profile;
  #sent = 0;
  #waiting = new Map();

  constructor(process, socket, profile) {
    this.#process = process;
    this.#socket = socket;
    this.#profile = profile;
    socket.on('message', (data) => {
      const reply = JSON.parse(data);
      const pending = this.#waiting.get(reply.id);
      if (!pending) return;
      this.#waiting.delete(reply.id);
      if (reply.type === 'error') pending.reject(new Error(`${reply.error}: ${reply.message}`));
      else pending.resolve(reply.result);
    });
    socket.on('close', () => {
      for (const pending of this.#waiting.values()) pending.reject(new Error('Firefox closed the session'));
      this.#waiting.clear();
    });
  }

  send(method, params) {
    const id = ++this.#sent;
    this.#socket.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.#waiting.set(id, { resolve, reject }));
  }

  // A page of `width` x `height` CSS pixels; `preload` runs in every document before its scripts.
  async newPage({ width, height }, preload = null) {
    const { context } = await this.send('browsingContext.create', { type: 'tab' });
    await this.send('browsingContext.setViewport', { context, viewport: { width, height } });
    if (preload) await this.send('script.addPreloadScript', { functionDeclaration: String(preload), contexts: [context] });
    return new Page(this, context);
  }

  async close() {
    const ended = new Promise((resolve) => (this.#process.exitCode !== null ? resolve() : this.#process.once('exit', resolve)));
    const stuck = setTimeout(() => this.#process.kill('SIGKILL'), 10_000);
    await this.send('browser.close', {}).catch(() => {});
    this.#socket.close();
    await ended;
    clearTimeout(stuck);
    rmSync(this.#profile, { recursive: true, force: true });
  }
}

export async function startFirefox() {
  const profile = mkdtempSync(join(tmpdir(), 'quillfen-firefox-'));
  writeFileSync(
    join(profile, 'user.js'),
    Object.entries(preferences).map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`).join(''),
  );
  const firefox = spawn(
    process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    ['--headless', '--no-remote', '--remote-debugging-port=0', '--profile', profile, 'about:blank'],
    { stdio: ['ignore', 'ignore', 'pipe'] },
  );
  const address = await new Promise((resolve, reject) => {
    createInterface({ input: firefox.stderr }).on('line', (line) => {
      const found = /WebDriver BiDi listening on (ws:\S+)/.exec(line);
      if (found) resolve(found[1]);
    });
    firefox.on('exit', () => reject(new Error('Firefox ended before listening')));
  });
  const socket = new WebSocket(`${address}/session`);
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  const browser = new Firefox(firefox, socket, profile);
  await browser.send('session.new', { capabilities: {} });
  return browser;
}
