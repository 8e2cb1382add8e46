/**
 * Calendar dates as the screens hold them, year-month-day texts, and as the user reads and types
 * them, day first: "18/12/2026". Days are the local calendar's: a date chosen or proposed is the
 * day the user lives in, whatever the time zone.
 */

const pad = (value: number, width = 2): string => String(value).padStart(width, '0');

export const MONTH_NAMES = [
  'janvier', 'février', 'mars', 'avril', 'mai', 'juin',
  'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre',
] as const;

/** Monday first, as French calendars are. */
export const WEEKDAY_NAMES = ['lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi', 'dimanche'] as const;
export const WEEKDAY_SHORT = ['lu', 'ma', 'me', 'je', 've', 'sa', 'di'] as const;

/** The placeholder of a date field: what to type, day first. */
export const DATE_PATTERN_TEXT = 'jj/mm/aaaa';

/** Year-month-day of the moment's local calendar day. */
export function localDate(moment: Date): string {
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

/** The local day `days` calendar days before the moment's (a month or a year rolls back). */
export function localDateDaysBefore(moment: Date, days: number): string {
  const day = new Date(moment.getFullYear(), moment.getMonth(), moment.getDate() - days);
  return localDate(day);
}

/** Days in a month (1 to 12) of a year, leap years included. */
function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function isoOf(year: number, month: number, day: number): string | null {
  if (year < 1000 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

/** The parts of a year-month-day text, or null for any other text. */
export function dateParts(iso: string): { year: number; month: number; day: number } | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  return isoOf(year, month, day) === null ? null : { year, month, day };
}

/** "2026-12-18" as the user reads it, "18/12/2026"; any other text as it is. */
export function dayFirstText(iso: string): string {
  const parts = dateParts(iso);
  return parts === null ? iso : `${pad(parts.day)}/${pad(parts.month)}/${pad(parts.year, 4)}`;
}

export type TypedDate = { kind: 'empty' } | { kind: 'date'; iso: string } | { kind: 'incomplete' };

// Day, month and four-digit year, day first, split by slashes, points or dashes; or eight digits.
const DAY_FIRST = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/;
const DIGITS_ONLY = /^(\d{2})(\d{2})(\d{4})$/;

/** What a date field's text holds: a date (as year-month-day), nothing, or not yet a date. */
export function readTypedDate(text: string): TypedDate {
  const trimmed = text.trim();
  if (trimmed === '') return { kind: 'empty' };
  const match = DAY_FIRST.exec(trimmed) ?? DIGITS_ONLY.exec(trimmed);
  const iso = match ? isoOf(Number(match[3]), Number(match[2]), Number(match[1])) : null;
  return iso === null ? { kind: 'incomplete' } : { kind: 'date', iso };
}

/**
 * The text as typed, with the slashes put in where only digits were typed: "1812" reads "18/12",
 * "18122026" "18/12/2026". A part the user closed with a separator of their own is kept as it is.
 */
export function withSlashes(text: string): string {
  const parts = text.split('/');
  const shaped: string[] = [];
  for (let i = 0; i < parts.length; i++) {
    let part = parts[i];
    // Day and month take two digits; the digits beyond them begin the next part.
    while (shaped.length < 2 && /^\d{3,}$/.test(part)) {
      shaped.push(part.slice(0, 2));
      part = part.slice(2);
    }
    shaped.push(part);
  }
  return shaped.join('/').slice(0, 10);
}

export interface CalendarDay {
  iso: string;
  day: number;
  inMonth: boolean;
  /** "jeudi 18 décembre 2026" */
  label: string;
}

/** Six weeks, Monday first, covering the month (1 to 12) of the year. */
export function calendarWeeks(year: number, month: number): CalendarDay[][] {
  const first = new Date(Date.UTC(year, month - 1, 1));
  const back = (first.getUTCDay() + 6) % 7;  // days from the Monday before
  const weeks: CalendarDay[][] = [];
  for (let w = 0; w < 6; w++) {
    const week: CalendarDay[] = [];
    for (let d = 0; d < 7; d++) {
      const date = new Date(Date.UTC(year, month - 1, 1 - back + w * 7 + d));
      const [y, m, day] = [date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate()];
      week.push({
        iso: `${pad(y, 4)}-${pad(m)}-${pad(day)}`,
        day,
        inMonth: m === month,
        label: `${WEEKDAY_NAMES[d]} ${day} ${MONTH_NAMES[m - 1]} ${y}`,
      });
    }
    weeks.push(week);
  }
  return weeks;
}
