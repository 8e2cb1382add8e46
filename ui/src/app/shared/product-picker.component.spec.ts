import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ProductDetail } from '../core/models';
import { productRecord } from '../../testing/records';
import { OPTIONS_SHOWN, ProductPickerComponent } from './product-picker.component';

@Component({
  imports: [ProductPickerComponent],
  template: `<app-product-picker name="picked" noneLabel="Tous" [withStock]="true" [products]="products()" [(chosen)]="chosen" />`,
})
class HostComponent {
  readonly products = signal<ProductDetail[]>([]);
  chosen: number | null = null;
}

const catalogue = (count: number) =>
  Array.from({ length: count }, (_, i) => productRecord(i + 1, { name: `Produit ${i + 1}` }, { stock: i }));

function open(products: ProductDetail[], chosen: number | null = null) {
  const fixture = TestBed.createComponent(HostComponent);
  fixture.componentInstance.products.set(products);
  fixture.componentInstance.chosen = chosen;
  fixture.detectChanges();
  const select = (fixture.nativeElement as HTMLElement).querySelector('select[name=picked]') as HTMLSelectElement;
  const texts = () => Array.from(select.options).map((o) => o.textContent?.trim());
  return { fixture, select, texts, host: fixture.componentInstance };
}

describe('ProductPickerComponent', () => {
  const rows = [
    { name: 'a short list whole', count: 3, chosen: null, held: 3, last: 'P3 — Produit 3 (stock: 2)' },
    { name: 'a long list cut, saying how many more', count: 450, chosen: null, held: OPTIONS_SHOWN,
      last: `… et ${450 - OPTIONS_SHOWN} autres produits : affinez la recherche` },
    { name: 'the chosen product beyond the cut, after the others', count: 450, chosen: 420, held: OPTIONS_SHOWN + 1,
      last: `… et ${450 - OPTIONS_SHOWN - 1} autres produits : affinez la recherche` },
  ];
  for (const row of rows) {
    it(`holds ${row.name}`, () => {
      const { select, texts } = open(catalogue(row.count), row.chosen);
      expect(select.querySelectorAll('option:not([disabled])').length - 1).toBe(row.held);
      expect(texts().at(-1)).toBe(row.last);
      expect(select.selectedOptions[0].textContent?.trim()).toBe(row.chosen === null ? 'Tous' : 'P420 — Produit 420 (stock: 419)');
    });
  }

  it('follows its list as the search narrows and widens it', () => {
    const all = catalogue(450);
    const { host, fixture, texts } = open(all);
    host.products.set(all.filter((p) => p.product.id % 100 === 0));
    fixture.detectChanges();
    expect(texts()).toEqual(['Tous', ...[100, 200, 300, 400].map((id) => `P${id} — Produit ${id} (stock: ${id - 1})`)]);
    host.products.set(all);
    fixture.detectChanges();
    expect(texts().length).toBe(OPTIONS_SHOWN + 2);
  });

  it('tells the product chosen, and none for the first option', () => {
    const { host, select, fixture } = open(catalogue(3), 1);
    select.value = '3';
    select.dispatchEvent(new Event('change'));
    expect(host.chosen).toBe(3);
    select.value = '';
    select.dispatchEvent(new Event('change'));
    fixture.detectChanges();
    expect([host.chosen, select.selectedOptions[0].textContent?.trim()]).toEqual([null, 'Tous']);
  });
});
