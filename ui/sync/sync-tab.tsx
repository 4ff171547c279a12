// The "云同步" settings tab: a spinner until the status is known, then the account or the form.

import type { JSX } from "preact";
import { useAppState, useServices } from "../app/index";
import { AccountPane } from "./account-pane";
import { SignInForm } from "./sign-in-form";

export function SyncTab(): JSX.Element {
  const sync = useAppState((s) => s.sync);
  const engine = useServices().sync();
  if (!sync.ready) return <span class="spinner" role="status" aria-label="正在读取" />;
  if (sync.signedIn && engine) return <AccountPane engine={engine} />;
  return <SignInForm />;
}
