import { useCallback, useSyncExternalStore } from "react";
import { isLoadingRows, subscribeRows } from "../../api/large_result";

/**
 * The rows of a result set's list so far, and whether more are still being read: the component
 * renders again as rows arrive and once more when the list is complete.
 */
export function useResultRows(rows: readonly unknown[] | null | undefined): {
  count: number;
  loading: boolean;
} {
  const subscribe = useCallback((changed: () => void) => subscribeRows(rows, changed), [rows]);
  // One number for both: negative while loading.
  const snapshot = useSyncExternalStore(subscribe, () => {
    const n = rows?.length ?? 0;
    return isLoadingRows(rows) ? -1 - n : n;
  });
  return snapshot < 0
    ? { count: -1 - snapshot, loading: true }
    : { count: snapshot, loading: false };
}
