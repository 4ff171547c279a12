// The stack of modal layers (dialogs, menus, sheets). Openers get a promise of the value the
// layer closes with; global shortcuts stand aside while any layer is open.

import type { ComponentChildren, JSX } from "preact";
import { useEffect, useReducer } from "preact/hooks";

export type CloseLayer<T> = (value?: T) => void;

interface Layer {
  readonly id: number;
  readonly render: (close: CloseLayer<unknown>) => ComponentChildren;
  readonly resolve: (value: unknown) => void;
}

class ModalStackImpl {
  private layers: readonly Layer[] = [];
  private nextId = 1;
  private readonly listeners = new Set<() => void>();

  /** Opens a layer; resolves with what it closes with (undefined when dismissed). */
  open<T>(render: (close: CloseLayer<T>) => ComponentChildren): Promise<T | undefined> {
    return this.push(render).closed;
  }

  /** Opens a layer and hands back, at once, the way to close it as well as its promise. */
  push<T>(render: (close: CloseLayer<T>) => ComponentChildren): {
    readonly closed: Promise<T | undefined>;
    readonly close: CloseLayer<T>;
  } {
    const id = this.nextId++;
    const closed = new Promise<T | undefined>((resolve) => {
      const layer: Layer = {
        id,
        render: render as (close: CloseLayer<unknown>) => ComponentChildren,
        resolve: resolve as (value: unknown) => void,
      };
      this.layers = [...this.layers, layer];
      this.notify();
    });
    return { closed, close: (value) => this.close(id, value) };
  }

  /** Closes one layer by id; closing twice does nothing. */
  close(id: number, value?: unknown): void {
    const layer = this.layers.find((l) => l.id === id);
    if (!layer) return;
    this.layers = this.layers.filter((l) => l !== layer);
    this.notify();
    layer.resolve(value);
  }

  /** Whether any modal layer is open. */
  isOpen(): boolean {
    return this.layers.length > 0;
  }

  all(): readonly Layer[] {
    return this.layers;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private notify(): void {
    for (const l of [...this.listeners]) l();
  }
}

export type { ModalStackImpl };

/** The window's modal stack. */
export const ModalStack = new ModalStackImpl();

/** Draws every open layer, the last opened on top. */
export function ModalLayers(): JSX.Element {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => ModalStack.subscribe(() => bump(0)), []);
  return (
    <>
      {ModalStack.all().map((layer) => (
        <LayerHost key={layer.id} layer={layer} />
      ))}
    </>
  );
}

function LayerHost({ layer }: { layer: Layer }): JSX.Element {
  return <>{layer.render((value) => ModalStack.close(layer.id, value))}</>;
}
