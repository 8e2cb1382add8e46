import { DatePipe } from '@angular/common';
import { Component, computed, inject, signal } from '@angular/core';
import {
  Activity,
  AlertTriangle,
  BarChart3,
  LucideAngularModule,
  PackageSearch,
  TrendingUp,
} from 'lucide-angular';
import { DataService } from '../../core/data.service';
import { DashboardStats, Movement, StockAlert } from '../../core/models';
import { dateParts } from '../../shared/calendar-date';

const LOAD_FAILED = 'Impossible de charger les indicateurs.';
const MOVEMENTS_READ = 100;
const ROWS_SHOWN = 12;
// One line of the alerts list (a line of extra-small text and the gap to the next), and the
// list's greatest height (12rem), beyond which it scrolls.
const ALERT_ROW_PX = 20;
const ALERTS_MAX_PX = 192;
// Lines drawn above and below those in view, so that a short scroll shows no gap.
const ALERTS_BEYOND = 5;

/**
 * The alert lines to draw for a list scrolled by `scrollTop` pixels: those in view and a few on
 * either side, and how far down the first of them stands. Lines are all of one height, so the
 * scroll position alone tells which are in view.
 */
export function alertsInView<T>(alerts: T[], scrollTop: number): { offset: number; lines: T[] } {
  const first = Math.max(0, Math.floor(scrollTop / ALERT_ROW_PX) - ALERTS_BEYOND);
  const count = Math.ceil(ALERTS_MAX_PX / ALERT_ROW_PX) + 2 * ALERTS_BEYOND;
  return { offset: first * ALERT_ROW_PX, lines: alerts.slice(first, first + count) };
}

export type MovementRange = 'day' | 'week' | 'month';

/** The start of the period: now moved back by local-calendar arithmetic (a month rolls over). */
export function periodCutoff(now: Date, range: MovementRange): Date {
  const cutoff = new Date(now.getTime());
  if (range === 'day') cutoff.setDate(cutoff.getDate() - 1);
  else if (range === 'week') cutoff.setDate(cutoff.getDate() - 7);
  else cutoff.setMonth(cutoff.getMonth() - 1);
  return cutoff;
}

/**
 * Movements dated at or after the cut-off. A date alone is the start of that local calendar day,
 * as the forms propose and record the local day (the platform would read it as midnight UTC, so
 * that west of UTC today's movements fell out of "24 h" every evening); a time without offset is
 * local, one with an offset its own; unreadable dates are left out.
 */
export function inPeriod(movements: Movement[], cutoff: Date): Movement[] {
  return movements.filter((m) => {
    const instant = instantOf(m.movement_date);
    return !Number.isNaN(instant) && instant >= cutoff.getTime();
  });
}

function instantOf(date: string): number {
  const day = dateParts(date);
  return day === null ? Date.parse(date) : new Date(day.year, day.month - 1, day.day).getTime();
}

/** Entry and exit totals, cancelled movements included. */
export function summarise(movements: Movement[]): { entrees: number; sorties: number } {
  let entrees = 0;
  let sorties = 0;
  for (const m of movements) {
    if (m.movement_type === 'entree') entrees += m.quantity;
    else sorties += m.quantity;
  }
  return { entrees, sorties };
}

/** Share of each total in their sum, in percent; both 0 when both totals are 0. */
export function barWidths(summary: { entrees: number; sorties: number }): { entrees: number; sorties: number } {
  const sum = summary.entrees + summary.sorties;
  if (sum === 0) return { entrees: 0, sorties: 0 };
  return { entrees: (summary.entrees / sum) * 100, sorties: (summary.sorties / sum) * 100 };
}

/** The dashboard: back-end figures, products under their minimum, and the latest movements by period. */
@Component({
  selector: 'app-home',
  imports: [DatePipe, LucideAngularModule],
  templateUrl: './home.component.html',
})
export class HomeComponent {
  private readonly data = inject(DataService);

  readonly stats = signal<DashboardStats | null>(null);
  readonly alerts = signal<StockAlert[]>([]);
  readonly recentMovements = signal<Movement[]>([]);
  readonly movementRange = signal<MovementRange>('day');
  readonly loading = signal(true);
  readonly error = signal<string | null>(null);
  // Taken when the list arrives and at each change of period; it does not move on by itself.
  private readonly cutoff = signal(periodCutoff(new Date(), 'day'));

  readonly filteredMovements = computed(() => inPeriod(this.recentMovements(), this.cutoff()));
  readonly movementsSummary = computed(() => summarise(this.filteredMovements()));
  readonly bars = computed(() => barWidths(this.movementsSummary()));
  readonly shownMovements = computed(() => this.filteredMovements().slice(0, ROWS_SHOWN));
  readonly alertRowPx = ALERT_ROW_PX;
  readonly alertsHeight = computed(() => Math.min(this.alerts().length * ALERT_ROW_PX, ALERTS_MAX_PX));
  // Only the alert lines in view are drawn, with the figures: right after set-up thousands of
  // products can be under their minimum.
  private readonly alertsScrollTop = signal(0);
  readonly shownAlerts = computed(() => alertsInView(this.alerts(), this.alertsScrollTop()));

  readonly ranges: { value: MovementRange; label: string }[] = [
    { value: 'day', label: '24 h' },
    { value: 'week', label: '7 jours' },
    { value: 'month', label: '30 jours' },
  ];

  readonly Activity = Activity;
  readonly PackageSearch = PackageSearch;
  readonly AlertTriangle = AlertTriangle;
  readonly TrendingUp = TrendingUp;
  readonly BarChart3 = BarChart3;

  // A figure not computed (no stats) shows as "—", never as 0.
  readonly cards = computed(() => {
    const stats = this.stats();
    return [
      { icon: PackageSearch, label: 'Total produits', value: stats?.total_products ?? '—' },
      { icon: AlertTriangle, label: 'En alerte', value: stats?.products_alert ?? '—' },
      { icon: TrendingUp, label: 'Mouv. (période)', value: stats?.recent_movements_count ?? '—' },
    ];
  });

  constructor() {
    void this.load();
  }

  async load(): Promise<void> {
    this.loading.set(true);
    this.error.set(null);
    try {
      const [stats, alerts, movements] = await Promise.all([
        this.data.dashboardStats(),
        this.data.dashboardAlerts(),
        this.data.movementsList(null, MOVEMENTS_READ),
      ]);
      this.stats.set(stats);
      this.alerts.set(alerts);
      this.cutoff.set(periodCutoff(new Date(), this.movementRange()));
      this.recentMovements.set(movements);
    } catch {
      this.error.set(LOAD_FAILED);
    } finally {
      this.loading.set(false);
    }
  }

  onAlertsScroll(event: Event): void {
    this.alertsScrollTop.set((event.target as HTMLElement).scrollTop);
  }

  /** Choosing the period already shown is no change: the cut-off stays where it was taken. */
  setRange(range: MovementRange): void {
    if (range === this.movementRange()) return;
    this.movementRange.set(range);
    this.cutoff.set(periodCutoff(new Date(), range));
  }
}
