// What the users meant. Every local edit types a token of its own; a token may only go because a
// local edit on a device whose text held it took it out, or because a device that held the note
// deleted it for good. At quiescence every other token typed must be in a note on every device
// (the note itself or a conflict copy), and never twice in one note: a doubled text shows there.

/** One token: a single word to the merge's tokeniser, so no merge can split it. */
const TOKEN = /\bk\d+q\b/g;

export function tokensOf(text: string): string[] {
  return text.match(TOKEN) ?? [];
}

export interface NoteText {
  readonly id: string;
  readonly content: string;
}

export class Intent {
  private minted = 0;
  /** Each token typed, with where it was typed, for reports. */
  private readonly typed = new Map<string, string>();
  /** Tokens a user took out or deleted for good. */
  private readonly released = new Set<string>();

  mint(): string {
    return `k${++this.minted}q`;
  }

  /** A local write replaced `before` by `after`: what it adds is typed, what it drops was meant to go. */
  wrote(before: string, after: string, where: string): void {
    const had = new Set(tokensOf(before));
    const has = new Set(tokensOf(after));
    for (const t of has) if (!had.has(t) && !this.typed.has(t)) this.typed.set(t, where);
    for (const t of had) if (!has.has(t)) this.released.add(t);
  }

  /** Texts a device deleted for good: their tokens may be gone everywhere. */
  deleted(texts: Iterable<string>): void {
    for (const text of texts) for (const t of tokensOf(text)) this.released.add(t);
  }

  /** Tokens that may be gone everywhere, whatever held them. */
  forget(tokens: Iterable<string>): void {
    for (const t of tokens) this.released.add(t);
  }

  /** The first breach of intent in one device's notebook, or null. */
  breach(device: string, notes: readonly NoteText[]): string | null {
    const present = new Set<string>();
    for (const n of notes) {
      const inNote = new Set<string>();
      for (const t of tokensOf(n.content)) {
        if (inNote.has(t))
          return `${t} (${this.typed.get(t) ?? "never typed"}) appears twice in note ${n.id} on ${device}`;
        inNote.add(t);
        present.add(t);
      }
    }
    for (const t of present) if (!this.typed.has(t)) return `${t} was never typed but is on ${device}`;
    for (const [t, where] of this.typed) {
      if (!present.has(t) && !this.released.has(t)) return `${t} (${where}) is lost on ${device}`;
    }
    return null;
  }
}
