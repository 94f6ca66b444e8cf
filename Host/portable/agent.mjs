// Runs the screen agent while anyone watches: asks its permission status, streams, relays its
// frames and messages, writes the viewers' commands to it, and starts it again after a crash.
import { execFile, spawn } from 'node:child_process';
import { AgentInput } from './agent-input.mjs';
import { BrokenChannel, PacketParser } from './channel.mjs';
import { lingering, RestartPause, Watching } from './child-lifecycle.mjs';
import { PendingInput } from './pending-input.mjs';
import { RelayedFrame } from './relayed-frame.mjs';
import { framePacket, messagePacket } from './viewer/vocabulary.js';

const endWait = 5_000; // for the agent to end after its input closes, before SIGTERM, then SIGKILL
const toldWhyStatus = 2; // the agent's exit status after an error message that says why

export class AgentSupervisor {
  #agentPath;
  #onState;
  #onFrame;
  #heldPointers;
  #watching;
  #run = null; // { child, input, ended: Promise, expected, lastError, liveSince }
  #generation = 0; // bumped by every start and end, so a stale continuation gives up
  #state = { state: 'idle' };
  #pending = null; // a PendingInput while a run is on its way, else null
  #lastFrame = null;
  #restartPause = new RestartPause();
  #restartTimer = null;
  #lastStart = -Infinity; // when the last start began, by the monotonic clock
  #stopped = false;

  // `heldPointers()` gives a pointer command for each viewer holding a button, the latest last.
  constructor({ agentPath, onState, onFrame, heldPointers = () => [], linger = lingering }) {
    this.#agentPath = agentPath;
    this.#onState = onState;
    this.#onFrame = onFrame;
    this.#heldPointers = heldPointers;
    this.#watching = new Watching(() => this.#end(), linger);
  }

  get state() {
    return this.#state;
  }

  // The latest frame as a RelayedFrame, for a viewer that joins while the screen is still.
  get lastFrame() {
    return this.#lastFrame;
  }

  viewerJoined() {
    this.#watching.joined();
    if (!this.#run && !this.#restartTimer && this.#state.state !== 'starting') this.#startAfterPause();
  }

  // A restart that waits when the last viewer leaves is called off: one who comes back starts
  // the agent through the same back-off as any start (#startAfterPause).
  viewerLeft() {
    if (this.#watching.left()) this.#cancelRestart();
  }

  // A viewer's "Try again": a new start, whatever ended the last one, through the same back-off
  // as a restart after a crash: at once when the last start is a pause ago, else once it is.
  retry() {
    if (this.#run || this.#stopped || this.#restartTimer || this.#state.state === 'starting') return;
    this.#startAfterPause();
    this.#restartPause.lengthen();
  }

  // One command, written in the order received; kept while a run is on its way, dropped while
  // none is. Returns false when the sender should wait for `room()`.
  send(command) {
    if (this.#state.state === 'live') return this.#run.input.send(command);
    return this.#pending ? this.#pending.add(command) : true;
  }

  room() {
    if (this.#pending) return this.#pending.room();
    return this.#run ? this.#run.input.room() : Promise.resolve();
  }

  // Closes the agent's input (it releases held buttons) and waits for its end; `patience`
  // bounds each wait before the agent is signalled.
  async stop(patience = endWait) {
    this.#stopped = true;
    this.#cancelRestart();
    this.#watching.cancel();
    await this.#end(patience);
  }

  #setState(state) {
    this.#state = state;
    this.#keepPending(state.state);
    this.#onState(state);
  }

  // From the moment a run is on its way until it is live, viewers' commands wait for it; the new
  // run first gets the buttons viewers hold, since it holds none. They are dropped when no run comes.
  #keepPending(state) {
    if (state === 'starting' || state === 'restarting') {
      this.#pending ??= new PendingInput(this.#heldPointers());
      return;
    }
    const pending = this.#pending;
    this.#pending = null;
    const commands = pending?.take() ?? [];
    if (state === 'live') for (const command of commands) this.#run.input.send(command);
  }

  // Starts once the last start is the restart pause ago: no viewer, by asking or by coming back,
  // starts the agent more often than a crashing agent is started again.
  #startAfterPause() {
    const wait = Math.ceil(this.#lastStart + this.#restartPause.current - performance.now());
    if (wait <= 0) {
      this.#start();
      return;
    }
    this.#setState({ state: 'restarting', pause: wait, reason: 'asked again' });
    this.#restartTimer = setTimeout(() => {
      this.#restartTimer = null;
      this.#start();
    }, wait);
  }

  #cancelRestart() {
    clearTimeout(this.#restartTimer);
    this.#restartTimer = null;
  }

  async #start() {
    const generation = ++this.#generation;
    this.#lastStart = performance.now();
    this.#setState({ state: 'starting' });
    const status = await this.#askStatus();
    if (generation !== this.#generation || this.#stopped || this.#watching.count === 0) {
      if (generation === this.#generation) this.#setState({ state: 'idle' });
      return;
    }
    if (!status) {
      this.#setState({ state: 'failed', error: 'The screen agent could not be started.' });
    } else if (!status.screen || !status.control) {
      this.#setState({ state: 'permission', screen: status.screen, control: status.control });
    } else {
      this.#stream();
    }
  }

  #askStatus() {
    return new Promise((resolve) => {
      execFile(this.#agentPath, ['--status'], { timeout: 5_000 }, (error, stdout) => {
        if (error) return resolve(null);
        try {
          const { screen, control } = JSON.parse(stdout);
          resolve({ screen: screen === true, control: control === true });
        } catch {
          resolve(null);
        }
      });
    });
  }

  #stream() {
    const child = spawn(this.#agentPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let resolveEnded;
    const run = {
      child,
      input: new AgentInput(child.stdin),
      ended: new Promise((resolve) => (resolveEnded = resolve)),
      expected: false,
      lastError: null,
      liveSince: 0,
    };
    this.#run = run;
    const parser = new PacketParser();
    const onPacket = (type, payload) => this.#packet(run, type, payload);
    child.stdout.on('data', (chunk) => {
      try {
        parser.push(chunk, onPacket);
      } catch (error) {
        if (!(error instanceof BrokenChannel)) throw error;
        child.stdout.removeAllListeners('data');
        child.stdout.resume(); // keep draining so the agent is never blocked on its way out
        child.kill('SIGTERM');
      }
    });
    let ended = false;
    const finish = (code, signal) => {
      if (ended) return;
      ended = true;
      resolveEnded();
      this.#ended(run, code, signal);
    };
    child.on('error', () => finish(null, null));
    child.on('close', finish);
  }

  #packet(run, type, payload) {
    if (run !== this.#run) return;
    if (type === framePacket) {
      this.#lastFrame = new RelayedFrame(payload);
      this.#onFrame(this.#lastFrame);
      return;
    }
    if (type !== messagePacket) return;
    let message;
    try {
      message = JSON.parse(payload.toString('utf8'));
    } catch {
      return;
    }
    if (typeof message?.error === 'string') {
      run.lastError = message.error;
    } else if (Number.isInteger(message?.width) && Number.isInteger(message?.height)) {
      run.liveSince = performance.now();
      this.#setState({ state: 'live', width: message.width, height: message.height });
    }
  }

  #ended(run, code, signal) {
    run.input.close();
    if (this.#run !== run) return;
    this.#run = null;
    this.#lastFrame = null;
    this.#restartPause.runEnded(run.liveSince);
    if (run.expected || this.#stopped) {
      this.#setState({ state: 'idle' });
      return;
    }
    if (code === toldWhyStatus) {
      // The agent told why it cannot capture; trying again is the viewer's call.
      this.#setState({ state: 'failed', error: run.lastError ?? 'Screen sharing stopped.' });
      return;
    }
    if (this.#watching.count === 0) {
      this.#setState({ state: 'idle' });
      return;
    }
    const pause = this.#restartPause.take();
    this.#setState({ state: 'restarting', pause, reason: signal ?? `status ${code}` });
    this.#restartTimer = setTimeout(() => {
      this.#restartTimer = null;
      this.#start();
    }, pause);
  }

  // Waits for the run to end, signalling one that does not: on its way out the agent lets go of
  // the buttons and keys it holds, and no new run starts while it is still there.
  async #end(patience = endWait) {
    this.#generation += 1;
    const run = this.#run;
    if (!run) {
      if (this.#state.state === 'starting') this.#setState({ state: 'idle' });
      return;
    }
    run.expected = true;
    run.input.close();
    const escalate = setTimeout(() => {
      run.child.kill('SIGTERM');
      setTimeout(() => run.child.kill('SIGKILL'), patience).unref();
    }, patience);
    await run.ended;
    clearTimeout(escalate);
  }
}
