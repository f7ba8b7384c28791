// The live corner coach's baseline, read when the view appears and then every
// 1500 ms for as long as it stays. A read equal to the last keeps the last, so
// the panel that holds the channel's messages is not rendered again for it.

import { useEffect, useState } from "react";
import type { BaselineStatus, BaselineStatusProvider } from "../coaching/baselineStatus";

export const baselinePollMs = 1500;

function sameStatus(a: BaselineStatus, b: BaselineStatus): boolean {
  return (Object.keys(a) as (keyof BaselineStatus)[]).every((key) => a[key] === b[key]) && Object.keys(a).length === Object.keys(b).length;
}

export function useBaselineStatus(provider: BaselineStatusProvider): BaselineStatus {
  const [status, setStatus] = useState(() => provider.getBaselineStatus());
  useEffect(() => {
    let shown = provider.getBaselineStatus();
    setStatus(shown);
    const timer = setInterval(() => {
      const read = provider.getBaselineStatus();
      if (sameStatus(shown, read)) return;
      shown = read;
      setStatus(read);
    }, baselinePollMs);
    return () => clearInterval(timer);
  }, [provider]);
  return status;
}
