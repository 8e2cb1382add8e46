import { ChangeDetectorRef, Component, computed, effect, inject, input, linkedSignal, model } from '@angular/core';
import { TIMERS } from '../core/browser.tokens';
import { ProductDetail } from '../core/models';

/** Options added to the list at a time: about one frame's work on a slow machine. */
export const OPTIONS_PER_SLICE = 200;

interface PickerOption {
  id: number;
  label: string;
}

/**
 * How many of the products to draw when the list changes from `before` (drawn up to `drawn`) to
 * `after`. What was drawn stays drawn, so a narrowing search only removes options; the options a
 * change adds come a slice at a time.
 */
export function optionsToDraw(before: ProductDetail[] | undefined, drawn: number | undefined): number {
  if (before === undefined || drawn === undefined) return OPTIONS_PER_SLICE;
  return Math.max(OPTIONS_PER_SLICE, Math.min(drawn, before.length));
}

/**
 * A product list for thousands of products. The options are drawn in slices, one per timer turn,
 * so opening a form or typing a search never holds the page for more than about a frame, and the
 * list is complete well before a user reaches for it. The chosen product is drawn from the start.
 * The select is driven by hand, not through a forms directive: those re-read the whole list for
 * every option added or removed.
 */
@Component({
  selector: 'app-product-picker',
  template: `
    <select [attr.name]="name()" [class]="selectClass()" (change)="pick($event)" (mousedown)="drawAll()" (keydown)="drawAll()">
      @if (noneLabel(); as none) {
        <option value="" [selected]="chosen() === null">{{ none }}</option>
      }
      @for (option of shown(); track option.id) {
        <option [value]="option.id" [selected]="option.id === chosen()">{{ option.label }}</option>
      }
    </select>
  `,
})
export class ProductPickerComponent {
  private readonly timers = inject(TIMERS);
  private readonly changes = inject(ChangeDetectorRef);

  readonly products = input.required<ProductDetail[]>();
  readonly chosen = model<number | null>(null);
  /** The first option, standing for no product; none when null. */
  readonly noneLabel = input<string | null>(null);
  readonly withStock = input(false);
  readonly name = input<string | null>(null);
  readonly selectClass = input('');

  private readonly drawn = linkedSignal<ProductDetail[], number>({
    source: this.products,
    computation: (_, previous) => optionsToDraw(previous?.source, previous?.value),
  });

  // Labels are written once per list, not once per slice or per change detection.
  private readonly options = computed<PickerOption[]>(() => {
    const withStock = this.withStock();
    return this.products().map((p) => ({
      id: p.product.id,
      label: `${p.product.code} — ${p.product.name}` + (withStock ? ` (stock: ${p.stock})` : ''),
    }));
  });

  readonly shown = computed(() => {
    const options = this.options();
    const count = this.drawn();
    if (options.length <= count) return options;
    const head = options.slice(0, count);
    const chosen = this.chosen();
    if (chosen === null || head.some((o) => o.id === chosen)) return head;
    const own = options.find((o) => o.id === chosen);
    return own ? [...head, own] : head;
  });

  constructor() {
    effect((onCleanup) => {
      const count = this.drawn();
      if (count >= this.products().length) return;
      const next = this.timers.setTimeout(() => this.drawn.set(count + OPTIONS_PER_SLICE), 0);
      onCleanup(() => this.timers.clearTimeout(next));
    });
  }

  /** A click or a key opens the list at once: it must hold every product then. */
  drawAll(): void {
    if (this.drawn() >= this.products().length) return;
    this.drawn.set(this.products().length);
    this.changes.detectChanges();
  }

  pick(event: Event): void {
    const value = (event.target as HTMLSelectElement).value;
    this.chosen.set(value === '' ? null : Number(value));
  }
}
