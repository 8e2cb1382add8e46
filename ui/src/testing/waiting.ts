import { vi } from 'vitest';

/**
 * Waits until `check` stops throwing, as vi.waitFor does, for as long as a loaded machine may take:
 * the time limit only ends a wait that would never end.
 */
export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: 60_000, interval: 10 });
}
