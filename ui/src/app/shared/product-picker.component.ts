import { Component, computed, input, model } from '@angular/core';
import { ProductDetail } from '../core/models';

/** The most products a list holds; its search narrows the rest. */
export const OPTIONS_SHOWN = 100;

/**
 * A product list for catalogues of thousands. It holds the first products of its (searched) list
 * and the chosen one, and says how many more the search would reach: WebKit styles every option
 * of a list again at each change and at each focus, which with the 9,500 products of a large
 * store held the page 0.1 to 0.4 s every time, drawn at once or in slices alike.
 * The select is driven by hand, not through a forms directive: those re-read the whole list for
 * every option added or removed.
 */
@Component({
  selector: 'app-product-picker',
  template: `
    <select [attr.name]="name()" [class]="selectClass()" (change)="pick($event)">
      @if (noneLabel(); as none) {
        <option value="" [selected]="chosen() === null">{{ none }}</option>
      }
      @for (option of shown(); track option.id) {
        <option [value]="option.id" [selected]="option.id === chosen()">{{ option.label }}</option>
      }
      @if (more() > 0) {
        <option data-more disabled>… et {{ more() }} autres produits : affinez la recherche</option>
      }
    </select>
  `,
})
export class ProductPickerComponent {
  readonly products = input.required<ProductDetail[]>();
  readonly chosen = model<number | null>(null);
  /** The first option, standing for no product; none when null. */
  readonly noneLabel = input<string | null>(null);
  readonly withStock = input(false);
  readonly name = input<string | null>(null);
  readonly selectClass = input('');

  private readonly held = computed(() => {
    const products = this.products();
    if (products.length <= OPTIONS_SHOWN) return products;
    const head = products.slice(0, OPTIONS_SHOWN);
    const chosen = this.chosen();
    if (chosen === null || head.some((p) => p.product.id === chosen)) return head;
    const own = products.find((p) => p.product.id === chosen);
    return own ? [...head, own] : head;
  });

  readonly shown = computed(() => {
    const withStock = this.withStock();
    return this.held().map((p) => ({
      id: p.product.id,
      label: `${p.product.code} — ${p.product.name}` + (withStock ? ` (stock: ${p.stock})` : ''),
    }));
  });

  /** The products of the list left out. */
  readonly more = computed(() => this.products().length - this.held().length);

  pick(event: Event): void {
    const value = (event.target as HTMLSelectElement).value;
    this.chosen.set(value === '' ? null : Number(value));
  }
}
