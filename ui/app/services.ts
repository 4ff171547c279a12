// The services a window's views use: the note repository, the sync engine and the host. Start-up
// hands them down through one Preact context; tests hand in their own.

import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Repo, SyncEngine } from "../../core/index";
import type { Host } from "./host";

export interface Services {
  readonly repo: Repo;
  /**
   * The sync engine once start-up has started it: null before, and for good when it could not
   * start. Asked for at use, so the views need not be drawn again when it arrives.
   */
  sync(): SyncEngine | null;
  readonly host: Host;
}

export const ServicesContext = createContext<Services | null>(null);

/** The services of the view's window. */
export function useServices(): Services {
  const services = useContext(ServicesContext);
  // Views are drawn only inside the provider that start-up (or a test) puts around them.
  if (!services) throw new Error("笔记库还没有打开");
  return services;
}
