import { inject, signal } from '@angular/core';
import { CircleAlert, CircleCheck, Info, TriangleAlert } from 'lucide-angular';
import { TIMERS } from './browser.tokens';

export type ToastKind = 'success' | 'error' | 'warning' | 'info';

export const TOAST_DURATION_MS = 4000;

export const ToastSuccessIcon = CircleCheck;
export const ToastErrorIcon = CircleAlert;
export const ToastWarningIcon = TriangleAlert;
export const ToastInfoIcon = Info;

export const TOAST_ICONS = {
  success: ToastSuccessIcon,
  error: ToastErrorIcon,
  warning: ToastWarningIcon,
  info: ToastInfoIcon,
} as const;

/**
 * A screen's own toast: one message at a time, each cleared 4 s after it was shown unless another
 * text has replaced it. Timers are never cancelled; a late timer only clears its own text.
 * Create it in a component's field initialiser (it injects the timers).
 */
export class Toast {
  private readonly timers = inject(TIMERS);

  readonly message = signal<string | null>(null);
  readonly messageKind = signal<ToastKind>('info');

  show(text: string, kind: ToastKind = 'info'): void {
    this.message.set(text);
    this.messageKind.set(kind);
    this.timers.setTimeout(() => {
      if (this.message() === text) this.message.set(null);
    }, TOAST_DURATION_MS);
  }
}
