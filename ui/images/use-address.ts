// A picture address as view state: undefined while it loads, null when the bytes are missing.

import { useEffect, useState } from "preact/hooks";
import type { Repo } from "../../core/index";

export type AddressMaker = (repo: Repo, hash: string) => Promise<string | null>;

export function useAddress(repo: Repo, hash: string, make: AddressMaker): string | null | undefined {
  const [shown, setShown] = useState<{ hash: string; address: string | null } | null>(null);
  useEffect(() => {
    let live = true;
    make(repo, hash).then(
      (address) => live && setShown({ hash, address }),
      () => live && setShown({ hash, address: null }),
    );
    return () => {
      live = false;
    };
  }, [repo, hash, make]);
  return shown?.hash === hash ? shown.address : undefined;
}
