import {
  calendarWeeks,
  dayFirstText,
  localDate,
  localDateDaysBefore,
  readTypedDate,
  withSlashes,
} from './calendar-date';
import { timeZones } from '../../testing/time-zone';

const inZone = timeZones();

describe('local calendar days', () => {
  // Around midnight the local day is not the UTC one: west of UTC late in the evening, east of it
  // just after midnight.
  const rows = [
    { name: 'west of UTC late in the evening', zone: 'America/New_York', instant: '2026-12-19T03:27:00Z', today: '2026-12-18', weekBack: '2026-12-12' },
    { name: 'west of UTC just before midnight', zone: 'America/Los_Angeles', instant: '2027-01-01T07:59:59Z', today: '2026-12-31', weekBack: '2026-12-25' },
    { name: 'east of UTC just after midnight', zone: 'Europe/Paris', instant: '2026-12-18T23:30:00Z', today: '2026-12-19', weekBack: '2026-12-13' },
    { name: 'far east of UTC, a new year', zone: 'Pacific/Kiritimati', instant: '2026-12-31T10:00:00Z', today: '2027-01-01', weekBack: '2026-12-26' },
    { name: 'UTC itself', zone: 'UTC', instant: '2025-03-10T12:00:00Z', today: '2025-03-10', weekBack: '2025-03-04' },
    { name: 'across a daylight-saving change', zone: 'Europe/Paris', instant: '2025-03-31T22:30:00Z', today: '2025-04-01', weekBack: '2025-03-26' },
  ];
  for (const row of rows) {
    it(row.name, () => {
      inZone(row.zone);
      const now = new Date(row.instant);
      expect([localDate(now), localDateDaysBefore(now, 6), localDateDaysBefore(now, 0)]).toEqual([row.today, row.weekBack, row.today]);
    });
  }

  it('moves back across months and leap years', () => {
    inZone('UTC');
    expect(localDateDaysBefore(new Date('2024-03-10T12:00:00Z'), 30)).toBe('2024-02-09');
    expect(localDateDaysBefore(new Date('2025-03-10T12:00:00Z'), 30)).toBe('2025-02-08');
    expect(localDateDaysBefore(new Date('2025-01-15T12:00:00Z'), 30)).toBe('2024-12-16');
  });
});

describe('dates typed day first', () => {
  const rows: { typed: string; read: ReturnType<typeof readTypedDate> }[] = [
    { typed: '18/12/2026', read: { kind: 'date', iso: '2026-12-18' } },
    { typed: ' 1/2/2026 ', read: { kind: 'date', iso: '2026-02-01' } },
    { typed: '18.12.2026', read: { kind: 'date', iso: '2026-12-18' } },
    { typed: '18-12-2026', read: { kind: 'date', iso: '2026-12-18' } },
    { typed: '18122026', read: { kind: 'date', iso: '2026-12-18' } },
    { typed: '29/02/2024', read: { kind: 'date', iso: '2024-02-29' } },
    { typed: '', read: { kind: 'empty' } },
    { typed: '   ', read: { kind: 'empty' } },
    { typed: '18/12/202', read: { kind: 'incomplete' } },
    { typed: '18/12', read: { kind: 'incomplete' } },
    { typed: '29/02/2025', read: { kind: 'incomplete' } },
    { typed: '31/04/2026', read: { kind: 'incomplete' } },
    { typed: '12/13/2026', read: { kind: 'incomplete' } },
    { typed: '00/12/2026', read: { kind: 'incomplete' } },
    { typed: '2026-12-18', read: { kind: 'incomplete' } },
    { typed: 'demain', read: { kind: 'incomplete' } },
  ];
  for (const row of rows) {
    it(`reads ${JSON.stringify(row.typed)}`, () => expect(readTypedDate(row.typed)).toEqual(row.read));
  }

  const shaped = [
    { typed: '1', shown: '1' },
    { typed: '18', shown: '18' },
    { typed: '181', shown: '18/1' },
    { typed: '1812', shown: '18/12' },
    { typed: '18122026', shown: '18/12/2026' },
    { typed: '18/122026', shown: '18/12/2026' },
    { typed: '1/2/2026', shown: '1/2/2026' },
    { typed: '18/12/', shown: '18/12/' },
    { typed: '18.12.2026', shown: '18.12.2026' },
  ];
  for (const row of shaped) {
    it(`shows ${JSON.stringify(row.typed)} as ${JSON.stringify(row.shown)}`, () => expect(withSlashes(row.typed)).toBe(row.shown));
  }

  it('writes a stored date day first and leaves any other text as it is', () => {
    expect([dayFirstText('2026-12-18'), dayFirstText('2026-02-01'), dayFirstText(''), dayFirstText('2026-02-30')])
      .toEqual(['18/12/2026', '01/02/2026', '', '2026-02-30']);
  });
});

describe('the calendar of a month', () => {
  it('has six weeks from the Monday before the first, with French day names', () => {
    const weeks = calendarWeeks(2026, 12);  // 1 December 2026 is a Tuesday
    expect(weeks.length).toBe(6);
    expect(weeks.every((w) => w.length === 7)).toBe(true);
    expect(weeks[0][0]).toEqual({ iso: '2026-11-30', day: 30, inMonth: false, label: 'lundi 30 novembre 2026' });
    expect(weeks[0][1]).toEqual({ iso: '2026-12-01', day: 1, inMonth: true, label: 'mardi 1 décembre 2026' });
    expect(weeks[2][4].label).toBe('vendredi 18 décembre 2026');
    expect(weeks[5][6]).toEqual({ iso: '2027-01-10', day: 10, inMonth: false, label: 'dimanche 10 janvier 2027' });
  });

  it('starts on the first when the month begins on a Monday', () => {
    expect(calendarWeeks(2026, 6)[0][0].iso).toBe('2026-06-01');  // 1 June 2026 is a Monday
  });
});
