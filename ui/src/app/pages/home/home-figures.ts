import { Injectable, inject } from '@angular/core';
import { DataService } from '../../core/data.service';
import { DashboardStats, Movement, StockAlert } from '../../core/models';

export const MOVEMENTS_READ = 100;
// A load started this long ago or more is not taken: the home screen reads its own.
const FRESH_MS = 10_000;

export type HomeFiguresReply = [DashboardStats, StockAlert[], Movement[]];

/**
 * The home screen's three calls. Signing in starts them (preload) before the home screen exists,
 * so that they run while the router checks the session and draws the frame; the home screen
 * created next takes that load, once.
 */
@Injectable({ providedIn: 'root' })
export class HomeFigures {
  private readonly data = inject(DataService);
  private preloaded: { at: number; reply: Promise<HomeFiguresReply> } | null = null;

  preload(): void {
    const reply = this.fetch();
    // A load that nobody takes must not be reported as an unhandled failure; the taker sees it.
    reply.catch(() => undefined);
    this.preloaded = { at: Date.now(), reply };
  }

  take(): Promise<HomeFiguresReply> {
    const preloaded = this.preloaded;
    this.preloaded = null;
    if (preloaded && Date.now() - preloaded.at < FRESH_MS) return preloaded.reply;
    return this.fetch();
  }

  private fetch(): Promise<HomeFiguresReply> {
    return Promise.all([
      this.data.dashboardStats(),
      this.data.dashboardAlerts(),
      this.data.movementsList(null, MOVEMENTS_READ),
    ]);
  }
}
