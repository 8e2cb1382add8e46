import { TestBed } from '@angular/core/testing';
import { Movement } from '../../core/models';
import { FakeBridge, provideFakeHost, settled } from '../../../testing/fake-bridge';
import { movementRecord } from '../../../testing/records';
import { HomeComponent, MovementRange, alertsInView, barWidths, inPeriod, periodCutoff, summarise } from './home.component';
import { timeZones } from '../../../testing/time-zone';

function movement(fields: Partial<Movement>): Movement {
  return movementRecord({ movement_date: '2025-02-10', ...fields });
}

const inZone = timeZones();

describe('period cut-off', () => {
  const rows: { name: string; zone: string; now: string; range: MovementRange; kept: string[]; dropped: string[] }[] = [
    { name: 'one hour ahead of UTC, 24 h at 10:00', zone: 'Europe/Paris', now: '2025-02-10T10:00:00', range: 'day', kept: ['2025-02-10'], dropped: ['2025-02-09'] },
    { name: 'five hours behind UTC, 24 h at 20:00 keeps the local day', zone: 'America/New_York', now: '2025-02-10T20:00:00', range: 'day', kept: ['2025-02-10', '2025-02-11'], dropped: ['2025-02-09'] },
    { name: 'east of UTC just after midnight, 24 h keeps the new local day', zone: 'Asia/Tokyo', now: '2025-02-11T00:30:00', range: 'day', kept: ['2025-02-11', '2025-02-10T00:30:00'], dropped: ['2025-02-10', '2025-02-09'] },
    { name: 'a date with an offset is its own instant', zone: 'America/New_York', now: '2025-02-10T20:00:00', range: 'day', kept: ['2025-02-10T01:00:00Z'], dropped: ['2025-02-10T00:59:59Z'] },
    { name: 'a local time without offset is local', zone: 'Europe/Paris', now: '2025-02-10T10:00:00', range: 'day', kept: ['2025-02-09T10:00:00'], dropped: ['2025-02-09T09:59:59'] },
    { name: 'a week is seven calendar days', zone: 'UTC', now: '2025-02-10T10:00:00', range: 'week', kept: ['2025-02-03T10:00:00', '2025-03-30'], dropped: ['2025-02-03T09:59:59', '2025-01-27'] },
    { name: 'a month rolls over on 31 March', zone: 'UTC', now: '2025-03-31T12:00:00', range: 'month', kept: ['2025-03-04'], dropped: ['2025-03-03', '2025-02-28'] },
    { name: 'a month in a leap year', zone: 'UTC', now: '2024-03-31T12:00:00', range: 'month', kept: ['2024-03-03'], dropped: ['2024-03-02'] },
    { name: 'unreadable dates are never kept', zone: 'UTC', now: '2025-02-10T10:00:00', range: 'month', kept: [], dropped: ['', 'hier', '2025-13-45'] },
  ];
  for (const row of rows) {
    it(row.name, () => {
      inZone(row.zone);
      const cutoff = periodCutoff(new Date(row.now), row.range);
      const dates = [...row.kept, ...row.dropped];
      const kept = inPeriod(dates.map((d, i) => movement({ id: i, movement_date: d })), cutoff);
      expect(kept.map((m) => m.movement_date)).toEqual(row.kept);
    });
  }
});

describe('period totals', () => {
  const rows = [
    { name: 'nothing', movements: [], summary: { entrees: 0, sorties: 0 }, bars: { entrees: 0, sorties: 0 } },
    { name: 'a cancelled entry still counts', movements: [movement({ quantity: 10, cancelled_at: '2025-02-10T11:00:00' }), movement({ id: 2, movement_type: 'sortie', quantity: 4 })], summary: { entrees: 10, sorties: 4 }, bars: { entrees: (10 / 14) * 100, sorties: (4 / 14) * 100 } },
    { name: 'decimals are not rounded', movements: [movement({ quantity: 0.1 }), movement({ id: 2, quantity: 0.2 })], summary: { entrees: 0.30000000000000004, sorties: 0 }, bars: { entrees: 100, sorties: 0 } },
  ];
  for (const row of rows) {
    it(row.name, () => {
      const summary = summarise(row.movements);
      expect(summary).toEqual(row.summary);
      expect(barWidths(summary)).toEqual(row.bars);
    });
  }
});

function homeBridge(movements: Movement[]): FakeBridge {
  return new FakeBridge()
    .answer('dashboard_stats', { total_products: 3, products_alert: 1, recent_movements_count: 2 })
    .answer('dashboard_alerts', [{ id: 7, code: 'PAP', name: 'Papier', stock: 6, stock_minimum: 10 }])
    .answer('movements_list', movements);
}

async function open(bridge: FakeBridge) {
  TestBed.configureTestingModule({ providers: [...provideFakeHost(bridge)] });
  const fixture = TestBed.createComponent(HomeComponent);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  return { fixture, screen: fixture.componentInstance, element, text: () => element.textContent ?? '' };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('alert lines in view', () => {
  const alerts = Array.from({ length: 100 }, (_, i) => i);
  const rows = [
    { name: 'at the top: the first lines and those just below', scrollTop: 0, offset: 0, first: 0, last: 19 },
    { name: 'scrolled: five lines above the first in view', scrollTop: 30 * 20 + 7, offset: 25 * 20, first: 25, last: 44 },
    { name: 'at the end: the last line included', scrollTop: 100 * 20 - 192, offset: 85 * 20, first: 85, last: 99 },
  ];
  for (const row of rows) {
    it(row.name, () => {
      const shown = alertsInView(alerts, row.scrollTop);
      expect([shown.offset, shown.lines[0], shown.lines[shown.lines.length - 1]]).toEqual([row.offset, row.first, row.last]);
    });
  }
});

describe('HomeComponent', () => {
  it('shows the figures, the alerts and the empty period texts', async () => {
    const bridge = homeBridge([]);
    const { text } = await open(bridge);
    expect(bridge.callsOf('movements_list')[0].args).toEqual({ productId: null, limit: 100 });
    expect(text()).toContain('Total produits3');
    expect(text()).toContain('En alerte1');
    expect(text()).toContain('PAP—Papier6 / 10');
    expect(text()).toContain('Aucun mouvement sur la période sélectionnée.');
    expect(text()).toContain('Aucun mouvement enregistré pour l\'instant.');
    expect(text()).toContain('0 mouvement(s) sur la période');
  });

  it('lists 12 of the movements in the period with the full count, dates as M/d/yy', async () => {
    const today = new Date();
    const local = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}T00:00:01`;
    const movements = Array.from({ length: 15 }, (_, i) => movement({ id: i + 1, movement_date: local, product_name: i === 0 ? null : 'Papier', product_id: 42 }));
    const { element, text } = await open(homeBridge(movements));
    expect(element.querySelectorAll('[data-recent]').length).toBe(12);
    expect(text()).toContain('15 mouvement(s) sur la période');
    expect(text()).toContain('Produit #42');
    const shown = `${today.getMonth() + 1}/${today.getDate()}/${String(today.getFullYear()).slice(2)}`;
    expect(element.querySelector('[data-recent] td')?.textContent?.trim()).toBe(shown);
  });

  it('changes the period: a movement dated two weeks back counts under 30 days only', async () => {
    const twoWeeksBack = new Date(Date.now() - 14 * 86_400_000).toISOString().slice(0, 10);
    const { screen } = await open(homeBridge([movement({ movement_date: twoWeeksBack, quantity: 3 })]));
    expect(screen.filteredMovements().length).toBe(0);
    screen.setRange('week');
    expect(screen.filteredMovements().length).toBe(0);
    screen.setRange('month');
    expect(screen.movementsSummary()).toEqual({ entrees: 3, sorties: 0 });
  });

  it('keeps the cut-off when the period shown is chosen again, moves it on a change of period', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(new Date(2025, 1, 10, 10, 0, 0));
      const { screen } = await open(homeBridge([movement({ movement_date: '2025-02-09T10:30:00', quantity: 5 })]));
      expect(screen.filteredMovements().length).toBe(1);
      vi.setSystemTime(new Date(2025, 1, 10, 11, 0, 0));
      screen.setRange('day');
      expect(screen.filteredMovements().length).toBe(1);
      screen.setRange('week');
      screen.setRange('day');
      expect(screen.filteredMovements().length).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('draws only the alert lines in view, in the back end\'s order, however many there are', async () => {
    const alerts = Array.from({ length: 10_000 }, (_, i) => ({ id: i + 1, code: `C${i}`, name: `Produit ${i}`, stock: 0, stock_minimum: 5 }));
    const { element, screen } = await open(homeBridge([]).answer('dashboard_alerts', alerts));
    const drawn = Array.from(element.querySelectorAll('[data-alert]'));
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(50);
    expect(drawn[0].textContent?.replace(/\s+/g, '')).toBe('C0—Produit00/5');
    expect(screen.alertsHeight()).toBe(192);
  });

  it('draws the lines in view wherever the list is scrolled, each at its place', async () => {
    const alerts = Array.from({ length: 1000 }, (_, i) => ({ id: i + 1, code: `C${i}`, name: `Produit ${i}`, stock: 0, stock_minimum: 5 }));
    const { element, fixture } = await open(homeBridge([]).answer('dashboard_alerts', alerts));
    const list = element.querySelector('[data-alerts]') as HTMLElement;
    const codes = () => Array.from(element.querySelectorAll('[data-alert] .font-mono')).map((e) => e.textContent);
    list.scrollTop = 500 * 20;
    list.dispatchEvent(new Event('scroll'));
    await settled(fixture);
    expect(codes()).toContain('C500');
    expect(codes()).toContain('C509');
    expect(codes()).not.toContain('C0');
    expect((element.querySelector('[data-alerts] ul') as HTMLElement).style.transform).toBe('translateY(9900px)');
  });

  it('sizes a short alerts list to its lines', async () => {
    const { element } = await open(homeBridge([]));
    const list = element.querySelector('[data-alerts]') as HTMLElement;
    expect(list.style.height).toBe('20px');
  });

  it('replaces the whole content by one message when one call fails', async () => {
    const { text, element, screen } = await open(homeBridge([]).fail('movements_list', 'error returned from database: (code: 1) boom'));
    expect(text()).toContain('Impossible de charger les indicateurs.');
    expect(text()).toContain('Tableau de bord');
    expect(text()).not.toContain('boom');
    expect(element.querySelectorAll('[data-figure]').length).toBe(0);
    // Figures never computed are unknown, never 0.
    expect(screen.cards().map((card) => card.value)).toEqual(['—', '—', '—']);
  });
});
