import { TestBed } from '@angular/core/testing';
import { CONFIRM } from '../../core/browser.tokens';
import { ProductDetail } from '../../core/models';
import { FakeBridge, provideFakeHost, settled } from '../../../testing/fake-bridge';
import { itShowsToastKinds } from '../../../testing/toast-kinds';
import { movementRecord, productRecord } from '../../../testing/records';
import {
  MovementsListComponent,
  filterMovements,
  pickProducts,
  quickRange,
  totalOf,
} from './movements-list.component';

const movement = movementRecord;

function product(id: number, code: string, name: string, fields: { stock?: number; is_active?: number } = {}): ProductDetail {
  return productRecord(id, { code, name, is_active: fields.is_active ?? 1 }, { stock: fields.stock ?? 0 });
}

const ledger = [
  movement({ id: 1, movement_type: 'entree', quantity: 10, movement_date: '2025-03-01', product_id: 1 }),
  movement({ id: 2, movement_type: 'sortie', quantity: 4, movement_date: '2025-03-05', product_id: 1 }),
  movement({ id: 3, movement_type: 'entree', quantity: 2.5, movement_date: '2025-03-05', product_id: 2, cancelled_at: '2025-03-06T10:00:00' }),
  movement({ id: 4, movement_type: 'sortie', quantity: 1, movement_date: '2025-03-09T08:00:00', product_id: 2 }),
];

describe('movement filters and totals', () => {
  const none = { type: 'all' as const, productId: null, fromDate: '', toDate: '' };
  const rows = [
    { name: 'no filter keeps all, cancelled included', filters: none, ids: [1, 2, 3, 4], entrees: 10, sorties: 5 },
    { name: 'entries only: exits total 0', filters: { ...none, type: 'entree' as const }, ids: [1, 3], entrees: 10, sorties: 0 },
    { name: 'one product', filters: { ...none, productId: 2 }, ids: [3, 4], entrees: 0, sorties: 1 },
    { name: 'one day, both bounds inclusive', filters: { ...none, fromDate: '2025-03-05', toDate: '2025-03-05' }, ids: [2, 3], entrees: 0, sorties: 4 },
    { name: 'blank bounds are no bounds', filters: { ...none, fromDate: '  ', toDate: ' ' }, ids: [1, 2, 3, 4], entrees: 10, sorties: 5 },
    { name: 'from after to keeps nothing', filters: { ...none, fromDate: '2025-03-06', toDate: '2025-03-04' }, ids: [], entrees: 0, sorties: 0 },
    { name: 'a date with a time sorts after its day as text', filters: { ...none, fromDate: '2025-03-09', toDate: '2025-03-09' }, ids: [], entrees: 0, sorties: 0 },
  ];
  for (const row of rows) {
    it(row.name, () => {
      const kept = filterMovements(ledger, row.filters);
      expect(kept.map((m) => m.id)).toEqual(row.ids);
      expect([totalOf(kept, 'entree'), totalOf(kept, 'sortie')]).toEqual([row.entrees, row.sorties]);
    });
  }
});

describe('quick ranges', () => {
  const rows = [
    { name: '7 days on 2025-03-10', now: '2025-03-10T12:00:00Z', days: 7, expected: { from: '2025-03-04', to: '2025-03-10' } },
    { name: '30 days across February', now: '2025-03-10T12:00:00Z', days: 30, expected: { from: '2025-02-09', to: '2025-03-10' } },
    { name: '7 days across a year', now: '2025-01-02T12:00:00Z', days: 7, expected: { from: '2024-12-27', to: '2025-01-02' } },
  ];
  for (const row of rows) {
    it(row.name, () => expect(quickRange(new Date(row.now), row.days)).toEqual(row.expected));
  }
});

describe('product pickers', () => {
  const products = [product(1, 'PAP-A4', 'Papier A4'), product(2, 'STY-B', 'Stylo bleu'), product(3, 'CAR', 'Cartouche')];
  const rows = [
    { name: 'empty search lists all', search: '', ids: [1, 2, 3] },
    { name: 'by code, case and blanks ignored', search: '  pap ', ids: [1] },
    { name: 'by name', search: 'Bleu', ids: [2] },
    { name: 'no match', search: 'zzz', ids: [] },
  ];
  for (const row of rows) {
    it(row.name, () => expect(pickProducts(products, row.search).map((p) => p.product.id)).toEqual(row.ids));
  }

  const keepingChoice = [
    { name: 'a search hiding the chosen product keeps it, in its place', search: 'a4', chosen: 3, ids: [1, 3] },
    { name: 'a search hiding everything keeps the chosen product alone', search: 'zzz', chosen: 2, ids: [2] },
    { name: 'a chosen product the search shows is listed once', search: 'car', chosen: 3, ids: [3] },
    { name: 'an empty search lists all, whatever is chosen', search: '', chosen: 2, ids: [1, 2, 3] },
    { name: 'no choice keeps nothing more', search: 'zzz', chosen: null, ids: [] },
  ];
  for (const row of keepingChoice) {
    it(row.name, () => expect(pickProducts(products, row.search, row.chosen).map((p) => p.product.id)).toEqual(row.ids));
  }
});

function ledgerBridge(): FakeBridge {
  return new FakeBridge()
    .answer('movements_list', ledger)
    .answer('products_list', [product(9, 'OLD', 'Ancien', { is_active: 0 }), product(1, 'P1', 'Papier', { stock: 6 })])
    .answer('suppliers_list', [{ id: 3, code: 'F1', name: 'Fournisseur', contact: null, notes: null, is_active: 1 }])
    .answer('beneficiaries_list', [{ id: 5, code: 'B1', name: 'Service', type: null, location_id: null, notes: null, is_active: 1 }]);
}

async function open(bridge: FakeBridge, confirm: (q: string) => boolean = () => true) {
  TestBed.configureTestingModule({ providers: [...provideFakeHost(bridge), { provide: CONFIRM, useValue: confirm }] });
  const fixture = TestBed.createComponent(MovementsListComponent);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  return { fixture, screen: fixture.componentInstance, element, text: () => element.textContent ?? '' };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('MovementsListComponent', () => {
  itShowsToastKinds({ success: 'Succès', error: 'Erreur', warning: 'Avertissement', info: 'Information' }, () => open(ledgerBridge()));

  it('loads the four lists, keeps active products and preselects the first product and beneficiary', async () => {
    const bridge = ledgerBridge();
    const { screen, text } = await open(bridge);
    expect(bridge.callsOf('movements_list')[0].args).toEqual({ productId: null, limit: 50 });
    expect(bridge.callsOf('products_list')[0].args).toEqual({ categoryId: null, activeOnly: false });
    expect(screen.products().map((p) => p.product.id)).toEqual([1]);
    expect([screen.entreeProductId, screen.sortieProductId, screen.sortieBeneficiaryId]).toEqual([1, 1, 5]);
    expect(text()).toContain('Annulé');
    expect(text()).toContain('Total entrées');
  });

  const pickers = [
    { name: 'entry', open: (s: MovementsListComponent) => s.openEntree(), search: 'input[name=entreeSearch]', select: 'select[name=entreeProduct]',
      choose: (s: MovementsListComponent, id: number) => (s.entreeProductId = id), cmd: 'movement_entree',
      save: (s: MovementsListComponent) => s.submitEntree() },
    { name: 'exit', open: (s: MovementsListComponent) => s.openSortie(), search: 'input[name=sortieSearch]', select: 'select[name=sortieProduct]',
      choose: (s: MovementsListComponent, id: number) => (s.sortieProductId = id), cmd: 'movement_sortie',
      save: (s: MovementsListComponent) => ((s.sortieMotif = 'Atelier'), s.submitSortie()) },
  ];
  for (const row of pickers) {
    it(`keeps the chosen product shown in the ${row.name} picker whatever the search, and records that one`, async () => {
      const catalogue = [product(1, 'CAR-01', 'Cartouche noire', { stock: 9 }), product(2, 'PAP-A3', 'Papier A3', { stock: 9 })];
      const bridge = ledgerBridge().answer('products_list', catalogue).answer(row.cmd, 20);
      const { screen, fixture, element } = await open(bridge);
      row.open(screen);
      row.choose(screen, 1);
      await settled(fixture);
      const search = element.querySelector(row.search) as HTMLInputElement;
      const shown = () => {
        const select = element.querySelector(row.select) as HTMLSelectElement;
        return [select.selectedOptions[0]?.textContent?.trim().slice(0, 6), select.options.length];
      };
      for (const [text, expected] of [['A3', ['CAR-01', 2]], ['zzz', ['CAR-01', 1]], ['', ['CAR-01', 2]]] as const) {
        search.value = text;
        search.dispatchEvent(new Event('input'));
        await settled(fixture);
        expect(shown()).toEqual(expected);
      }
      search.value = 'zzz';
      search.dispatchEvent(new Event('input'));
      await settled(fixture);
      await row.save(screen);
      expect((bridge.callsOf(row.cmd)[0].args['payload'] as Record<string, unknown>)['product_id']).toBe(1);
    });

    it(`keeps Enter in the ${row.name} search from submitting, not in the form's own fields`, async () => {
      const { screen, fixture, element } = await open(ledgerBridge());
      row.open(screen);
      await settled(fixture);
      const enter = (field: Element) => {
        const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
        field.dispatchEvent(event);
        return event.defaultPrevented;
      };
      expect(enter(element.querySelector(row.search) as Element)).toBe(true);
      expect(enter(element.querySelector('input[inputmode=decimal]') as Element)).toBe(false);
    });
  }

  it('lists the products in the filter picker in the catalogue\'s order, at its one width', async () => {
    const catalogue = [product(2, 'PAP-A3', 'Papier A3'), product(7, 'OLD', 'Ancien', { is_active: 0 }), product(1, 'CAR-01', 'Cartouche')];
    const { element } = await open(ledgerBridge().answer('products_list', catalogue));
    const picker = element.querySelector('[data-filter-product] select') as HTMLSelectElement;
    const options = () => Array.from(picker.options).map((o) => o.textContent?.trim());
    expect(options()).toEqual(['Tous les produits', 'PAP-A3 — Papier A3', 'CAR-01 — Cartouche']);
    expect(picker.selectedOptions[0]?.textContent?.trim()).toBe('Tous les produits');
    expect(picker.classList.contains('w-38')).toBe(true);
  });

  it('asks for the chosen product\'s own latest movements, and the whole ledger\'s again with none', async () => {
    const own = [
      movement({ id: 40, movement_type: 'entree', quantity: 7, product_id: 1 }),
      movement({ id: 41, movement_type: 'sortie', quantity: 2.5, product_id: 1 }),
    ];
    const bridge = ledgerBridge().answer('movements_list', (args: Record<string, unknown>) => (args['productId'] === 1 ? own : ledger)).answer('movement_entree', 11);
    const { screen, fixture, element } = await open(bridge);
    const picker = element.querySelector('[data-filter-product] select') as HTMLSelectElement;
    const figures = () => ['[data-count]', '[data-total-entrees]', '[data-total-sorties]']
      .map((selector) => element.querySelector(selector)?.textContent?.trim());
    const rows = () => Array.from(element.querySelectorAll('[data-movement]')).map((r) => Number(r.getAttribute('data-id')));
    picker.value = '1';
    picker.dispatchEvent(new Event('change'));
    await settled(fixture);
    expect(bridge.callsOf('movements_list').map((c) => c.args)).toEqual([{ productId: null, limit: 50 }, { productId: 1, limit: 50 }]);
    expect([screen.filterProductId(), rows(), figures()]).toEqual([1, [40, 41], ['2', '7', '2.5']]);

    // A save reloads the product's list with the rest.
    screen.openEntree();
    await screen.submitEntree();
    await settled(fixture);
    expect(bridge.callsOf('movements_list').slice(2).map((c) => c.args)).toEqual([{ productId: null, limit: 50 }, { productId: 1, limit: 50 }]);

    picker.value = '';
    picker.dispatchEvent(new Event('change'));
    await settled(fixture);
    expect([screen.filterProductId(), rows(), bridge.callsOf('movements_list').length]).toEqual([null, [1, 2, 3, 4], 4]);
  });

  it('tells a failure to read the chosen product\'s movements', async () => {
    const bridge = ledgerBridge().answer('movements_list', (args: Record<string, unknown>) => {
      if (args['productId'] === 1) throw 'error returned from database: (code: 5) database is locked';
      return ledger;
    });
    const { screen, fixture, text } = await open(bridge);
    await screen.filterByProduct(1);
    await settled(fixture);
    expect([screen.error(), screen.toast.message()]).toEqual(Array(2).fill('error returned from database: (code: 5) database is locked'));
    expect(text()).toContain('database is locked');
  });

  it('keeps a product chosen in the filter shown', async () => {
    const { screen, fixture, element } = await open(ledgerBridge());
    screen.filterProductId.set(1);
    await settled(fixture);
    const picker = element.querySelector('[data-filter-product] select') as HTMLSelectElement;
    expect([picker.options.length, picker.selectedOptions[0]?.textContent?.trim()]).toEqual([2, 'P1 — Papier']);
  });

  it('keeps Enter in the filter search from doing anything', async () => {
    const { element } = await open(ledgerBridge());
    const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    element.querySelector('input[name=filterSearch]')?.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it('shows an empty date as empty, with its placeholder, and sends it as empty', async () => {
    const bridge = ledgerBridge().answer('movement_entree', 11);
    const { screen, fixture, element } = await open(bridge);
    screen.openEntree();
    await settled(fixture);
    const field = () => element.querySelector('input[name=entreeDate]') as HTMLInputElement;
    const placeholder = () => field().parentElement?.querySelector('[data-date-placeholder]');
    expect(field().value).toBe(screen.entreeDate);
    expect([field().classList.contains('date-empty'), placeholder()]).toEqual([false, null]);
    field().value = '';
    field().dispatchEvent(new Event('input'));
    await settled(fixture);
    expect(screen.entreeDate).toBe('');
    expect(field().classList.contains('date-empty')).toBe(true);
    expect(placeholder()?.textContent?.trim()).toBe('Aucune date');
    await screen.submitEntree();
    expect((bridge.callsOf('movement_entree')[0].args['payload'] as Record<string, unknown>)['movement_date']).toBe('');
  });

  it('shows the filter dates as set by the quick ranges and emptied by the reset', async () => {
    const { screen, fixture, element } = await open(ledgerBridge());
    const dates = () => Array.from(element.querySelectorAll<HTMLInputElement>('input[name^=filter][type=date]')).map((d) => [d.value, d.classList.contains('date-empty')]);
    expect(dates()).toEqual([['', true], ['', true]]);
    screen.setQuickRange(7);
    await settled(fixture);
    expect(dates()).toEqual([[screen.filterFromDate(), false], [screen.filterToDate(), false]]);
    screen.resetFilters();
    await settled(fixture);
    expect(dates()).toEqual([['', true], ['', true]]);
  });

  it('shows a load failure in place of the table and as a toast', async () => {
    const { screen, text } = await open(ledgerBridge().fail('suppliers_list', 'error returned from database: (code: 5) database is locked'));
    expect(screen.error()).toBe('error returned from database: (code: 5) database is locked');
    expect(screen.toast.message()).toBe(screen.error());
    expect(text()).not.toContain('Statut / Action');
  });

  it('records an entry with trimmed optional texts, leaving out empty ones, and resets the form', async () => {
    const bridge = ledgerBridge().answer('movement_entree', 11);
    const { screen } = await open(bridge);
    screen.openEntree();
    Object.assign(screen, { entreeQuantity: '10', entreeDate: '2025-03-10', entreeReference: ' FAC-1 ', entreeComment: '  ' });
    await screen.submitEntree();
    expect(bridge.callsOf('movement_entree')[0].args).toEqual({
      payload: { token: '', product_id: 1, quantity: 10, movement_date: '2025-03-10', reference: 'FAC-1' },
    });
    expect([screen.showEntree(), screen.entreeQuantity, screen.entreeReference]).toEqual([false, '1', '']);
    expect(screen.entreeProductId).toBe(1);
    expect(screen.toast.message()).toBe('Entrée enregistrée avec succès.');
  });

  const silentEntries = [
    { name: 'a quantity of 0', quantity: '0', productId: 1 as number | null },
    { name: 'an emptied quantity', quantity: ' ', productId: 1 },
    { name: 'no product', quantity: '5', productId: null },
  ];
  for (const row of silentEntries) {
    it(`sends nothing and says nothing for an entry with ${row.name}`, async () => {
      const bridge = ledgerBridge();
      const { screen } = await open(bridge);
      Object.assign(screen, { entreeQuantity: row.quantity, entreeProductId: row.productId });
      await screen.submitEntree();
      expect(bridge.callsOf('movement_entree')).toEqual([]);
      expect(screen.toast.message()).toBeNull();
    });
  }

  const typedQuantities = [
    { typed: '2,5', sent: 2.5 },
    { typed: '2.5', sent: 2.5 },
    { typed: '2', sent: 2 },
  ];
  for (const form of pickers) {
    for (const row of typedQuantities) {
      it(`records the ${form.name} quantity typed as ${JSON.stringify(row.typed)} whatever the locale`, async () => {
        const bridge = ledgerBridge().answer(form.cmd, 12);
        const { screen, fixture, element } = await open(bridge);
        form.open(screen);
        await settled(fixture);
        const field = element.querySelector(`input[name=${form.name === 'entry' ? 'entreeQuantity' : 'sortieQuantity'}]`) as HTMLInputElement;
        expect([field.type, field.value]).toEqual(['text', '1']);
        field.value = row.typed;
        field.dispatchEvent(new Event('input'));
        await settled(fixture);
        await form.save(screen);
        expect((bridge.callsOf(form.cmd)[0].args['payload'] as Record<string, unknown>)['quantity']).toBe(row.sent);
      });
    }
  }

  const entryRefusals = [
    { name: 'that is no number', quantity: 'deux', expected: 'La quantité doit être positive.' },
    { name: 'beyond the largest number', quantity: '1' + '0'.repeat(400), expected: 'La quantité est trop grande.' },
  ];
  for (const row of entryRefusals) {
    it(`refuses an entry quantity ${row.name} with an error toast, sending nothing`, async () => {
      const bridge = ledgerBridge();
      const { screen } = await open(bridge);
      screen.openEntree();
      screen.entreeQuantity = row.quantity;
      await screen.submitEntree();
      expect([screen.toast.message(), screen.toast.messageKind(), screen.showEntree(), screen.entreeQuantity])
        .toEqual([row.expected, 'error', true, row.quantity]);
      expect(bridge.callsOf('movement_entree')).toEqual([]);
    });
  }

  const doubleClicks = [
    { name: 'entry', cmd: 'movement_entree', submit: (s: MovementsListComponent) => s.submitEntree(), saving: (s: MovementsListComponent) => s.savingEntree() },
    { name: 'exit', cmd: 'movement_sortie', submit: (s: MovementsListComponent) => s.submitSortie(), saving: (s: MovementsListComponent) => s.savingSortie() },
  ];
  for (const row of doubleClicks) {
    it(`records one ${row.name} for a double click, the button disabled meanwhile`, async () => {
      let release: (id: number) => void = () => undefined;
      const bridge = ledgerBridge().answer(row.cmd, () => new Promise<number>((resolve) => (release = resolve)));
      const { screen, fixture, element } = await open(bridge);
      row.name === 'entry' ? screen.openEntree() : screen.openSortie();
      screen.sortieMotif = 'Atelier';
      const first = row.submit(screen);
      const second = row.submit(screen);
      await fixture.whenStable();
      expect(row.saving(screen)).toBe(true);
      const button = element.querySelector(row.name === 'entry' ? '[data-save-entree]' : '[data-save-sortie]') as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      release(12);
      await Promise.all([first, second]);
      expect(bridge.callsOf(row.cmd).length).toBe(1);
      expect(row.saving(screen)).toBe(false);
    });
  }

  it('shows a refused entry in place of the table and keeps the form open', async () => {
    const bridge = ledgerBridge().fail('movement_entree', 'Session expirée ou invalide.');
    const { screen } = await open(bridge);
    screen.openEntree();
    screen.entreeQuantity = '3';
    await screen.submitEntree();
    expect([screen.error(), screen.toast.message(), screen.showEntree(), screen.entreeQuantity])
      .toEqual(['Session expirée ou invalide.', 'Session expirée ou invalide.', true, '3']);
  });

  const exitChecks = [
    { name: 'empty reason wins over a quantity of 0', motif: '  ', quantity: '0', expected: 'Le motif est obligatoire.' },
    { name: 'quantity of 0', motif: 'Service', quantity: '0', expected: 'La quantité doit être positive.' },
    { name: 'negative quantity', motif: 'Service', quantity: '-2', expected: 'La quantité doit être positive.' },
    { name: 'an emptied quantity', motif: 'Service', quantity: '', expected: 'La quantité doit être positive.' },
    { name: 'a quantity that is no number', motif: 'Service', quantity: '2,5 kg', expected: 'La quantité doit être positive.' },
    { name: 'a quantity beyond the largest number', motif: 'Service', quantity: '9'.repeat(400), expected: 'La quantité est trop grande.' },
  ];
  for (const row of exitChecks) {
    it(`refuses an exit with ${row.name} without a call`, async () => {
      const bridge = ledgerBridge();
      const { screen } = await open(bridge);
      Object.assign(screen, { sortieMotif: row.motif, sortieQuantity: row.quantity });
      await screen.submitSortie();
      expect(screen.sortieError()).toBe(row.expected);
      expect(bridge.callsOf('movement_sortie')).toEqual([]);
    });
  }

  it('shows the stock shortage in the exit form and as a toast, keeping the form', async () => {
    const shortage = 'Stock insuffisant. Disponible : 10, demandé : 15.';
    const bridge = ledgerBridge().fail('movement_sortie', shortage);
    const { screen, fixture, text } = await open(bridge);
    screen.openSortie();
    Object.assign(screen, { sortieQuantity: '15', sortieMotif: ' Atelier ', sortieDate: '2025-03-10' });
    await screen.submitSortie();
    await settled(fixture);
    expect(bridge.callsOf('movement_sortie')[0].args).toEqual({
      payload: { token: '', product_id: 1, quantity: 15, movement_date: '2025-03-10', beneficiary_id: 5, motif: 'Atelier' },
    });
    expect([screen.sortieError(), screen.toast.message(), screen.showSortie(), screen.sortieQuantity]).toEqual([shortage, shortage, true, '15']);
    expect(text()).toContain(shortage);
  });

  it('records an exit, closes the forms and reloads', async () => {
    const bridge = ledgerBridge().answer('movement_sortie', 13);
    const { screen, fixture } = await open(bridge);
    screen.openSortie();
    Object.assign(screen, { sortieQuantity: '4', sortieMotif: 'Atelier', sortieComment: ' urgent ' });
    await screen.submitSortie();
    await settled(fixture);
    expect((bridge.callsOf('movement_sortie')[0].args['payload'] as Record<string, unknown>)['comment']).toBe('urgent');
    expect([screen.showSortie(), screen.sortieQuantity, screen.sortieMotif, screen.sortieError()]).toEqual([false, '1', '', '']);
    expect(bridge.callsOf('movements_list').length).toBe(2);
    expect(screen.toast.message()).toBe('Sortie enregistrée avec succès.');
  });

  it('cancels a movement only once confirmed, then reloads', async () => {
    const bridge = ledgerBridge().answer('movement_invalidate', null);
    const questions: string[] = [];
    let answer = false;
    const { screen } = await open(bridge, (q) => (questions.push(q), answer));
    await screen.invalidateMovement(2);
    expect(bridge.callsOf('movement_invalidate')).toEqual([]);
    expect(screen.toast.message()).toBeNull();
    answer = true;
    await screen.invalidateMovement(2);
    expect(questions[0]).toBe('Invalider ce mouvement ? Il ne comptera plus dans le stock. Cette action est irréversible.');
    expect(bridge.callsOf('movement_invalidate')[0].args).toEqual({ payload: { token: '', movement_id: 2 } });
    expect(screen.toast.message()).toBe('Mouvement invalidé.');
    expect(bridge.callsOf('movements_list').length).toBe(2);
  });

  it('shows a refused cancellation as a toast and keeps the table', async () => {
    const bridge = ledgerBridge().fail('movement_invalidate', 'Mouvement introuvable ou déjà annulé.');
    const { screen } = await open(bridge);
    await screen.invalidateMovement(3);
    expect([screen.toast.message(), screen.toast.messageKind(), screen.error()]).toEqual(['Mouvement introuvable ou déjà annulé.', 'error', null]);
  });

  it('writes the totals with at most two decimals, grouped', async () => {
    const bridge = ledgerBridge().answer('movements_list', [movement({ id: 1, quantity: 1234.5 }), movement({ id: 2, quantity: 0.125 })]);
    const { fixture } = await open(bridge);
    const total = (fixture.nativeElement as HTMLElement).querySelector('[data-total-entrees]');
    expect(total?.textContent?.trim()).toBe('1,234.63');
  });

  it('says "Aucun mouvement." only when the ledger is empty', async () => {
    const empty = await open(ledgerBridge().answer('movements_list', []));
    expect(empty.text()).toContain('Aucun mouvement.');
    TestBed.resetTestingModule();
    const filtered = await open(ledgerBridge());
    filtered.screen.filterProductId.set(42);
    await settled(filtered.fixture);
    expect(filtered.text()).not.toContain('Aucun mouvement.');
  });
});
