import { Component, computed, input } from '@angular/core';
import { LucideAngularModule } from 'lucide-angular';
import { TOAST_ICONS, Toast, ToastKind } from '../core/toast';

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

/** A screen's toast, drawn at the bottom-right corner while its text is set. */
@Component({
  selector: 'app-toast-card',
  imports: [LucideAngularModule],
  template: `
    @if (toast().message(); as text) {
      <div role="status" data-toast [attr.data-kind]="kind()"
           class="fixed right-4 bottom-4 z-50 flex max-w-[20rem] items-start gap-2 rounded-lg border px-3 py-2 text-sm shadow-lg sm:max-w-[24rem]"
           [class]="cardClass()">
        <span class="mt-0.5 shrink-0" [class]="iconClass()"><lucide-icon [img]="icon()" [size]="iconSize()" /></span>
        <div class="min-w-0">
          @if (titles(); as names) {
            <p class="font-semibold">{{ names[kind()] }}</p>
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

  readonly kind = computed(() => this.toast().messageKind());
  readonly icon = computed(() => TOAST_ICONS[this.kind()]);
  readonly cardClass = computed(() =>
    this.coloured() ? COLOURED[this.kind()] : 'border-gray-200 bg-white text-gray-800',
  );
  readonly iconClass = computed(() => ICON_COLOUR[this.kind()]);
}
