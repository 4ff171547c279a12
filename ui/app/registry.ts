// Where features plug in. A `Slot` is declared once, by the code that reads it, with the type of
// what goes in and how several contributions combine; the program's feature list fills the slots
// before start-up and seals the registry, so what a view reads at render never changes later.

/** How the contributions to a slot combine. */
export type SlotKind =
  /** One contribution is expected; the first wins, and a second is reported. */
  | "unique"
  /** Every contribution, in the order registered. */
  | "list"
  /** Every contribution, by ascending `order`, ties in the order registered. */
  | "ordered";

/** A named place that features fill with values of type `T`. */
export class Slot<T, Out> {
  private constructor(
    readonly name: string,
    readonly kind: SlotKind,
    /** Turns the contributions, in registration order, into what readers get. */
    readonly combine: (values: readonly Entry<T>[]) => Out,
  ) {}

  /** A slot for one value; readers get it, or null while nothing fills the slot. */
  static unique<T>(name: string): Slot<T, T | null> {
    return new Slot<T, T | null>(name, "unique", (values) => values[0]?.value ?? null);
  }

  static list<T>(name: string): Slot<T, readonly T[]> {
    return new Slot<T, readonly T[]>(name, "list", (values) => values.map((c) => c.value));
  }

  static ordered<T>(name: string): Slot<T, readonly T[]> {
    // Array sorting is stable, so equal orders keep their registration order.
    return new Slot<T, readonly T[]>(name, "ordered", (values) =>
      [...values].sort((a, b) => a.order - b.order).map((c) => c.value),
    );
  }

  /** A contribution to this slot; `order` matters only to ordered slots. */
  of(value: T, order = 0): Contribution {
    return { slot: this as unknown as Slot<unknown, unknown>, value, order };
  }
}

interface Entry<T> {
  readonly value: T;
  readonly order: number;
}

/** One feature's value for one slot (made by `Slot.of`, which checks its type). */
export interface Contribution extends Entry<unknown> {
  readonly slot: Slot<unknown, unknown>;
}

/** The contributions of every feature, by slot. */
export class Registry {
  private readonly bySlot = new Map<Slot<unknown, unknown>, Contribution[]>();
  private readonly combined = new Map<Slot<unknown, unknown>, unknown>();
  private sealed = false;

  /** Adds contributions; refused once the registry is sealed (start-up has begun). */
  add(contributions: readonly Contribution[]): void {
    if (this.sealed) throw new Error("功能须在启动前登记");
    for (const c of contributions) {
      const list = this.bySlot.get(c.slot) ?? [];
      list.push(c);
      this.bySlot.set(c.slot, list);
      this.combined.delete(c.slot);
    }
  }

  /** What readers of `slot` get. */
  get<T, Out>(slot: Slot<T, Out>): Out {
    const key = slot as unknown as Slot<unknown, unknown>;
    // Every contribution under this key was made by `slot.of`, so its value is a `T`.
    if (!this.combined.has(key))
      this.combined.set(key, slot.combine((this.bySlot.get(key) ?? []) as readonly Entry<T>[]));
    return this.combined.get(key) as Out;
  }

  /** Every slot that must be unique and was filled more than once, one line each. */
  problems(): string[] {
    return [...this.bySlot]
      .filter(([slot, values]) => slot.kind === "unique" && values.length > 1)
      .map(([slot, values]) => `slot "${slot.name}" is filled ${values.length} times; the first one is used`);
  }

  /** Ends registration; returns the problems found, for start-up to report. */
  seal(): string[] {
    this.sealed = true;
    return this.problems();
  }
}

/** The window's registry, filled from the feature list before start-up. */
export const registry = new Registry();
