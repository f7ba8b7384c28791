// The live corner coach's baseline, read when the view appears and then every
// 1500 ms for as long as it stays.

import { useEffect, useState } from "react";
import type { BaselineStatus, BaselineStatusProvider } from "../coaching/baselineStatus";

export const baselinePollMs = 1500;

export function useBaselineStatus(provider: BaselineStatusProvider): BaselineStatus {
  const [status, setStatus] = useState(() => provider.getBaselineStatus());
  useEffect(() => {
    setStatus(provider.getBaselineStatus());
    const timer = setInterval(() => setStatus(provider.getBaselineStatus()), baselinePollMs);
    return () => clearInterval(timer);
  }, [provider]);
  return status;
}
