import { DOCUMENT, Injectable, inject } from '@angular/core';
import { AuthService } from './auth.service';
import { LOCAL_STORAGE, TIMERS, TimerHandle, WINDOW } from './browser.tokens';

const TIMEOUT_KEY = 'stock_idle_timeout_minutes';
const DEFAULT_MINUTES = 20;
const MIN_MINUTES = 1;
const MAX_MINUTES = 480;
const ACTIVITY_EVENTS = ['click', 'keydown', 'mousemove', 'scroll'] as const;

/** Whole minutes from 1 to 480 (a half rounds up); anything not a positive number gives 20. */
export function normaliseTimeoutMinutes(value: number | null | undefined): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return DEFAULT_MINUTES;
  return Math.min(MAX_MINUTES, Math.max(MIN_MINUTES, Math.round(value)));
}

/**
 * Signs the administrator out after a period without clicks, key presses, mouse movements or
 * scrolling. Lives as long as the page once created, across sign-out and sign-in.
 */
@Injectable({ providedIn: 'root' })
export class IdleService {
  private readonly auth = inject(AuthService);
  private readonly storage = inject(LOCAL_STORAGE);
  private readonly timers = inject(TIMERS);
  private readonly win = inject(WINDOW);
  private readonly doc = inject(DOCUMENT, { optional: true });

  private timeoutMinutes = this.loadTimeoutFromStorage();
  private timerId: TimerHandle | null = null;
  private listenersAttached = false;

  constructor() {
    if (this.win !== null && this.doc !== null) {
      this.attachListeners();
      this.resetTimer();
    }
  }

  getTimeoutMinutes(): number {
    return this.timeoutMinutes;
  }

  updateTimeoutMinutes(minutes: number | null | undefined): void {
    this.timeoutMinutes = normaliseTimeoutMinutes(minutes);
    try {
      this.storage.setItem(TIMEOUT_KEY, String(this.timeoutMinutes));
    } catch {
      // The new length still holds for this page's life.
    }
    this.resetTimer();
  }

  private loadTimeoutFromStorage(): number {
    try {
      const text = this.storage.getItem(TIMEOUT_KEY);
      if (text === null || text === '') return DEFAULT_MINUTES;
      return normaliseTimeoutMinutes(Number(text));
    } catch {
      return DEFAULT_MINUTES;
    }
  }

  private resetTimer(): void {
    if (this.timerId !== null) this.timers.clearTimeout(this.timerId);
    this.timerId = this.timers.setTimeout(() => this.handleTimeout(), this.timeoutMinutes * 60_000);
  }

  // Capture phase: scrolling inside any element, and events a screen stops, count too.
  private attachListeners(): void {
    if (this.listenersAttached || this.win === null) return;
    for (const type of ACTIVITY_EVENTS) {
      this.win.addEventListener(type, () => this.resetTimer(), { capture: true, passive: true });
    }
    this.listenersAttached = true;
  }

  // The next activity event starts a new period; expiry itself does not.
  private handleTimeout(): void {
    this.timerId = null;
    if (this.auth.isLoggedIn()) void this.auth.logout();
  }
}
