import { Component, DOCUMENT, DestroyRef, ElementRef, afterRenderEffect, computed, inject, input, signal, viewChild } from '@angular/core';
import { LucideAngularModule } from 'lucide-angular';
import { TOAST_ICONS, Toast, ToastKind } from '../core/toast';
import { Box, TOAST_MARGIN_PX, ToastPlace, toastPlacement } from './toast-placement';

export type ToastTitles = Record<ToastKind, string>;

const COLOURED: Record<ToastKind, string> = {
  success: 'border-green-200 bg-green-50 text-green-800',
  error: 'border-red-200 bg-red-50 text-red-800',
  warning: 'border-yellow-200 bg-yellow-50 text-yellow-800',
  info: 'border-blue-200 bg-blue-50 text-blue-800',
};

const ICON_COLOUR: Record<ToastKind, string> = {
  success: 'text-green-600',
  error: 'text-red-600',
  warning: 'text-yellow-600',
  info: 'text-blue-600',
};

const FIELDS = 'input:not([type=hidden]), select, textarea, [contenteditable=""], [contenteditable=true]';
const BUTTONS = 'button, a[href]';
/** Marks the header that stays at the top of the window: a toast at the top stands below it. */
export const STICKY_HEADER = '[data-sticky-header]';

/**
 * A screen's toast, drawn while its text is set at the bottom-right corner of the window, or, when
 * a form field stands there (at 1024 pixels one often does), at the nearest place along the edges
 * where it covers none (see toastPlacement). It takes no clicks: they reach what lies under it.
 */
@Component({
  selector: 'app-toast-card',
  imports: [LucideAngularModule],
  template: `
    @if (toast().message(); as text) {
      <div #card role="status" data-toast [attr.data-kind]="kind()"
           class="pointer-events-none fixed z-50 flex items-start gap-2 rounded-lg border px-3 py-2 text-sm shadow-lg"
           [class]="cardClass() + ' ' + widthClass()" [class.left-4]="position().side === 'left'"
           [class.right-4]="position().side === 'right'" [style.bottom.px]="position().bottom">
        <span class="mt-0.5 shrink-0" [class]="iconClass()"><lucide-icon [img]="icon()" [size]="iconSize()" /></span>
        <div class="min-w-0">
          @if (titles(); as names) {
            <p class="font-semibold" data-toast-title>{{ names[kind()] }}</p>
          }
          <p class="break-words">{{ text }}</p>
        </div>
      </div>
    }
  `,
})
export class ToastCardComponent {
  readonly toast = input.required<Toast>();
  readonly coloured = input(false);
  readonly iconSize = input(16);
  readonly titles = input<ToastTitles | null>(null);
  /** 24 rem at every width, instead of 20 rem below a window width of 40 rem. */
  readonly wide = input(false);

  private readonly doc = inject(DOCUMENT);
  private readonly card = viewChild<ElementRef<HTMLElement>>('card');
  // Where the toast stands, at the bottom-right corner until measured. Anchored to a side edge
  // and the bottom, the card keeps its size wherever it stands, so that one measure places it.
  readonly position = signal<ToastPlace>({ side: 'right', bottom: TOAST_MARGIN_PX });

  readonly kind = computed(() => this.toast().messageKind());
  readonly icon = computed(() => TOAST_ICONS[this.kind()]);
  readonly cardClass = computed(() =>
    this.coloured() ? COLOURED[this.kind()] : 'border-gray-200 bg-white text-gray-800',
  );
  readonly iconClass = computed(() => ICON_COLOUR[this.kind()]);
  readonly widthClass = computed(() =>
    this.wide() ? 'w-[24rem] max-w-[calc(100vw-2rem)]' : 'max-w-[20rem] sm:max-w-[24rem]',
  );

  constructor() {
    // Placed again once drawn with a new text, and whenever what lies under it may have moved.
    afterRenderEffect(() => {
      if (this.toast().message() !== null) this.place();
    });
    const place = () => this.place();
    const view = this.doc.defaultView;
    view?.addEventListener('resize', place);
    this.doc.addEventListener('scroll', place, { capture: true, passive: true });
    this.doc.addEventListener('focusin', place);
    inject(DestroyRef).onDestroy(() => {
      view?.removeEventListener('resize', place);
      this.doc.removeEventListener('scroll', place, { capture: true });
      this.doc.removeEventListener('focusin', place);
    });
  }

  private place(): void {
    const card = this.card()?.nativeElement;
    const view = this.doc.defaultView;
    if (!card || !view) return;
    const size = card.getBoundingClientRect();
    const header = this.doc.querySelector(STICKY_HEADER)?.getBoundingClientRect().bottom ?? 0;
    const shown = (selector: string): Box[] =>
      Array.from(this.doc.querySelectorAll(selector))
        .filter((element) => !card.contains(element))
        .map((element) => element.getBoundingClientRect())
        .filter((box) => box.width > 0 && box.height > 0);
    this.position.set(
      toastPlacement(
        { width: size.width, height: size.height },
        { width: view.innerWidth, height: view.innerHeight },
        header,
        shown(FIELDS),
        shown(BUTTONS),
      ),
    );
  }
}
