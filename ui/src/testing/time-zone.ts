import { afterEach } from 'vitest';

// Node reads TZ again whenever it is assigned, so a test can stand in any zone.
declare const process: { env: Record<string, string | undefined> };

/** Gives a function that puts the process in a time zone; the zone before comes back after each test. */
export function timeZones(): (zone: string) => void {
  const saved = process.env['TZ'];
  afterEach(() => {
    process.env['TZ'] = saved;
  });
  return (zone) => {
    process.env['TZ'] = zone;
  };
}
