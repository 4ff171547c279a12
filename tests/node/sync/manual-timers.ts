// Timers the test moves by hand: nothing fires until `advance` says so.
import type { Timers } from "../../../core/sync/api";

interface Pending {
  readonly id: number;
  at: number;
  readonly ms: number;
  readonly fn: () => void;
  readonly repeat: boolean;
}

export class ManualTimers implements Timers {
  now = 0;
  private next = 1;
  private readonly pending = new Map<number, Pending>();

  setTimeout(fn: () => void, ms: number): unknown {
    const id = this.next++;
    this.pending.set(id, { id, at: this.now + ms, ms, fn, repeat: false });
    return id;
  }
  clearTimeout(h: unknown): void {
    this.pending.delete(h as number);
  }
  setInterval(fn: () => void, ms: number): unknown {
    const id = this.next++;
    this.pending.set(id, { id, at: this.now + ms, ms, fn, repeat: true });
    return id;
  }
  clearInterval(h: unknown): void {
    this.pending.delete(h as number);
  }

  /** Delays of the one-shot timers now waiting, in the order they were set. */
  waiting(): number[] {
    return [...this.pending.values()].filter((p) => !p.repeat).map((p) => p.ms);
  }

  /** Moves time on by `ms`, firing what falls due in order. */
  advance(ms: number): void {
    const end = this.now + ms;
    for (let guard = 0; guard < 10_000; guard++) {
      const due = [...this.pending.values()].filter((p) => p.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (due === undefined) break;
      this.now = due.at;
      if (due.repeat) due.at += due.ms;
      else this.pending.delete(due.id);
      due.fn();
    }
    this.now = end;
  }
}
