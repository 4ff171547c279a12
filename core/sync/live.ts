// `LiveChannel`: the socket that tells this device when the account's log moved on, so a cycle
// runs at once instead of at the next poll. It keeps itself alive with pings, reconnects after an
// unplanned close with growing waits, and hands every notice, read once, to its owner.
import type { Timers } from "./api";
import { RECONNECT_START_MS, nextReconnectDelay } from "./backoff";
import { socketAddress } from "./server-address";
import { parseLiveMessage, type LiveMessage } from "./wire";

export const PING_MS = 25_000;
/** Close code with which the server refuses the socket's token. */
export const CLOSE_UNAUTHORIZED = 4001;
/** Subprotocol that names this protocol; the other one offered is the token. */
export const LIVE_PROTOCOL = "tb1";
/** The frame that keeps the socket alive; the server answers it with "pong". */
export const PING_FRAME = "ping";
const OPEN = 1;
const CLOSE_NORMAL = 1000;

/** The subset of a WebSocket the live channel uses; the browser's and the `ws` package's both fit. */
export interface LiveSocket {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number): void;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: { code: number }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
}

export type SocketFactory = (url: string, protocols: string[]) => LiveSocket;

export interface LiveChannelOptions {
  /** Null where the platform has no WebSocket: the channel never opens. */
  readonly socket: SocketFactory | null;
  readonly timers: Timers;
  /** The server and token to open with; null when there are none (signed out, stopped). */
  readonly credentials: () => { readonly server: string; readonly token: string } | null;
  /** Whether an unplanned close should be followed by a reconnect (window in front, signed in). */
  readonly wanted: () => boolean;
  /** The channel went up or down. */
  readonly changed: () => void;
  /** A notice arrived. */
  readonly message: (msg: LiveMessage) => Promise<void>;
  /** The server refused the token. */
  readonly refused: () => void;
}

export class LiveChannel {
  private socket: LiveSocket | null = null;
  private up_ = false;
  private reconnectDelay = RECONNECT_START_MS;
  private reconnectTimer: unknown = null;
  private pingTimer: unknown = null;

  constructor(private readonly opts: LiveChannelOptions) {}

  /** True while the socket is open. */
  get up(): boolean {
    return this.up_;
  }

  /** The delay the next unplanned close will wait before reconnecting. */
  get nextReconnectWait(): number {
    return this.reconnectDelay;
  }

  /** Opens the socket unless one is open or opening, or there is nothing to open with. */
  open(): void {
    const cred = this.opts.credentials();
    if (cred === null || this.socket !== null || this.opts.socket === null) return;
    let s: LiveSocket;
    try {
      s = this.opts.socket(socketAddress(cred.server), [LIVE_PROTOCOL, cred.token]);
    } catch {
      // No channel this time; the next foreground, online event or sign-in tries again.
      return;
    }
    this.socket = s;
    this.up_ = false;
    s.onopen = () => {
      if (this.socket !== s) return;
      this.up_ = true;
      this.reconnectDelay = RECONNECT_START_MS;
      this.opts.changed();
      if (this.pingTimer !== null) this.opts.timers.clearInterval(this.pingTimer);
      this.pingTimer = this.opts.timers.setInterval(() => {
        if (this.socket === s && s.readyState === OPEN) {
          try {
            s.send(PING_FRAME);
          } catch {
            // A close event follows.
          }
        }
      }, PING_MS);
    };
    s.onmessage = (ev) => {
      if (this.socket === s) void this.receive(ev.data);
    };
    s.onerror = () => {};
    s.onclose = (ev) => this.gone(s, ev.code);
  }

  /** Reads one frame and hands a notice to the owner; anything else is ignored. */
  async receive(data: unknown): Promise<void> {
    const msg = parseLiveMessage(data);
    if (msg !== null) await this.opts.message(msg);
  }

  private gone(s: LiveSocket, code: number): void {
    if (this.socket !== s) return;
    this.socket = null;
    this.up_ = false;
    if (this.pingTimer !== null) this.opts.timers.clearInterval(this.pingTimer);
    this.pingTimer = null;
    this.opts.changed();
    if (code === CLOSE_UNAUTHORIZED) {
      this.opts.refused();
      return;
    }
    if (!this.opts.wanted()) return;
    if (this.reconnectTimer !== null) this.opts.timers.clearTimeout(this.reconnectTimer);
    const wait = this.reconnectDelay;
    this.reconnectTimer = this.opts.timers.setTimeout(() => {
      this.reconnectTimer = null;
      if (this.opts.wanted()) this.open();
    }, wait);
    this.reconnectDelay = nextReconnectDelay(this.reconnectDelay);
  }

  /** Closes the socket on purpose: no reconnect follows. */
  close(): void {
    if (this.reconnectTimer !== null) this.opts.timers.clearTimeout(this.reconnectTimer);
    if (this.pingTimer !== null) this.opts.timers.clearInterval(this.pingTimer);
    this.reconnectTimer = this.pingTimer = null;
    const s = this.socket;
    this.socket = null;
    const wasUp = this.up_;
    this.up_ = false;
    if (s !== null) {
      s.onclose = null;
      try {
        s.close(CLOSE_NORMAL);
      } catch {
        // Already closing.
      }
    }
    if (s !== null || wasUp) this.opts.changed();
  }
}
