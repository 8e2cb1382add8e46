import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TIMERS, TimerHandle } from '../core/browser.tokens';
import { ProductDetail } from '../core/models';
import { productRecord } from '../../testing/records';
import { OPTIONS_PER_SLICE, ProductPickerComponent } from './product-picker.component';

/** Timers that run only when the test turns them, one turn at a time. */
class TurnedTimers {
  private pending = new Map<number, () => void>();
  private next = 1;
  setTimeout(callback: () => void): TimerHandle {
    const id = this.next++;
    this.pending.set(id, callback);
    return id as unknown as TimerHandle;
  }
  clearTimeout(handle: TimerHandle): void {
    this.pending.delete(handle as unknown as number);
  }
  get count(): number {
    return this.pending.size;
  }
  turn(): void {
    const callbacks = [...this.pending.values()];
    this.pending.clear();
    callbacks.forEach((callback) => callback());
  }
}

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

async function open(products: ProductDetail[], chosen: number | null = null) {
  const timers = new TurnedTimers();
  TestBed.configureTestingModule({ providers: [{ provide: TIMERS, useValue: timers }] });
  const fixture = TestBed.createComponent(HostComponent);
  fixture.componentInstance.products.set(products);
  fixture.componentInstance.chosen = chosen;
  fixture.detectChanges();
  const select = (fixture.nativeElement as HTMLElement).querySelector('select[name=picked]') as HTMLSelectElement;
  const turn = () => {
    timers.turn();
    fixture.detectChanges();
  };
  // The options, "Tous" left out.
  const drawn = () => select.options.length - 1;
  return { fixture, select, timers, turn, drawn, host: fixture.componentInstance };
}

describe('ProductPickerComponent', () => {
  it('draws a slice at once, the chosen product among it, and the rest a slice per timer turn', async () => {
    const { select, turn, drawn, timers } = await open(catalogue(450), 420);
    expect(drawn()).toBe(OPTIONS_PER_SLICE + 1);
    expect(select.selectedOptions[0].textContent?.trim()).toBe('P420 — Produit 420 (stock: 419)');
    turn();
    expect(drawn()).toBe(2 * OPTIONS_PER_SLICE + 1);
    turn();
    expect([drawn(), timers.count]).toEqual([450, 0]);
    expect(select.options[420].textContent?.trim()).toBe('P420 — Produit 420 (stock: 419)');
    expect(select.selectedOptions[0].textContent?.trim()).toBe('P420 — Produit 420 (stock: 419)');
  });

  const reaching = [
    { name: 'a click', event: () => new MouseEvent('mousedown', { bubbles: true }) },
    { name: 'a key', event: () => new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }) },
  ];
  for (const row of reaching) {
    it(`draws every option at once on ${row.name}, which opens the list`, async () => {
      const { select, drawn } = await open(catalogue(450));
      select.dispatchEvent(row.event());
      expect(drawn()).toBe(450);
    });
  }

  it('keeps what it drew when a search narrows the list, and adds at most a slice when it widens', async () => {
    const all = catalogue(900);
    const { host, fixture, turn, drawn, timers } = await open(all);
    while (timers.count > 0) turn();
    expect(drawn()).toBe(900);
    host.products.set(all.filter((p) => p.product.id % 100 === 0));
    fixture.detectChanges();
    expect(drawn()).toBe(9);
    host.products.set(all);
    fixture.detectChanges();
    expect(drawn()).toBe(OPTIONS_PER_SLICE);
    while (timers.count > 0) turn();
    expect(drawn()).toBe(900);
  });

  it('tells the product chosen, and none for the first option', async () => {
    const { host, select, fixture } = await open(catalogue(3), 1);
    select.value = '3';
    select.dispatchEvent(new Event('change'));
    expect(host.chosen).toBe(3);
    select.value = '';
    select.dispatchEvent(new Event('change'));
    fixture.detectChanges();
    expect([host.chosen, select.selectedOptions[0].textContent?.trim()]).toEqual([null, 'Tous']);
  });
});
