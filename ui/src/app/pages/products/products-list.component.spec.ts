import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { Category, ProductDetail } from '../../core/models';
import { FakeBridge, provideFakeHost, settled } from '../../../testing/fake-bridge';
import { productRecord } from '../../../testing/records';
import { ProductsListComponent, filterProducts, pageItems } from './products-list.component';

const detail = productRecord;

const category = (id: number, name: string): Category => ({
  id, code: name.toUpperCase(), name, description: null, parent_id: null, icon: null, color: null, sort_order: 0, is_active: 1,
});

describe('page entries', () => {
  const rows = [
    { name: 'one page', n: 1, c: 1, expected: [1] },
    { name: 'seven pages, no gap', n: 7, c: 4, expected: [1, 2, 3, 4, 5, 6, 7] },
    { name: 'eight pages on page 1', n: 8, c: 1, expected: [1, 2, 'gap', 8] },
    { name: 'ten pages on page 1', n: 10, c: 1, expected: [1, 2, 'gap', 10] },
    { name: 'ten pages on page 5', n: 10, c: 5, expected: [1, 'gap', 4, 5, 6, 'gap', 10] },
    { name: 'ten pages on page 3', n: 10, c: 3, expected: [1, 2, 3, 4, 'gap', 10] },
    { name: 'ten pages on page 10', n: 10, c: 10, expected: [1, 'gap', 9, 10] },
  ];
  for (const row of rows) {
    it(row.name, () => expect(pageItems(row.n, row.c)).toEqual(row.expected));
  }
});

describe('product filters', () => {
  const catalogue = [
    detail(1, { code: 'PAP-A4', name: 'Papier A4', brand_manufacturer: 'Clairefontaine', reference_interne: 'INT-9' }),
    detail(2, { code: 'STY', name: 'Stylo Élégant', barcode: '3760001', category_id: 2 }),
    detail(3, { code: 'CAR', name: 'Cartouche', is_active: 0 }),
  ];
  const none = { categoryId: null, search: '', status: 'all' as const };
  const rows = [
    { name: 'no filter keeps all in order', filters: none, ids: [1, 2, 3] },
    { name: 'one category', filters: { ...none, categoryId: 2 }, ids: [2] },
    { name: 'capitals and blanks around the search', filters: { ...none, search: '  PAP ' }, ids: [1] },
    { name: 'by brand', filters: { ...none, search: 'claire' }, ids: [1] },
    { name: 'by barcode', filters: { ...none, search: '37600' }, ids: [2] },
    { name: 'accents are not folded', filters: { ...none, search: 'elegant' }, ids: [] },
    { name: 'accented search lower-cased', filters: { ...none, search: 'ÉLÉ' }, ids: [2] },
    { name: 'internal reference is not searched', filters: { ...none, search: 'int-9' }, ids: [] },
    { name: 'active only', filters: { ...none, status: 'active' as const }, ids: [1, 2] },
    { name: 'inactive only', filters: { ...none, status: 'inactive' as const }, ids: [3] },
  ];
  for (const row of rows) {
    it(row.name, () => expect(filterProducts(catalogue, row.filters).map((p) => p.product.id)).toEqual(row.ids));
  }
});

async function open(bridge: FakeBridge) {
  TestBed.configureTestingModule({ providers: [...provideFakeHost(bridge), provideRouter([])] });
  const fixture = TestBed.createComponent(ProductsListComponent);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  return { fixture, screen: fixture.componentInstance, element, text: () => element.textContent ?? '' };
}

function catalogueBridge(products: ProductDetail[], categories = [category(1, 'Papeterie')]): FakeBridge {
  return new FakeBridge().answer('products_list', products).answer('categories_list', categories);
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('ProductsListComponent', () => {
  it('shows an empty catalogue with zero counts, one page and both arrows disabled', async () => {
    const bridge = catalogueBridge([]);
    const { element, text } = await open(bridge);
    expect(bridge.callsOf('products_list')[0].args).toEqual({ categoryId: null, activeOnly: false });
    expect(['[data-total]', '[data-filtered]', '[data-low]'].map((s) => element.querySelector(s)?.textContent?.trim())).toEqual(['0', '0', '0']);
    expect(text()).toContain('Aucun produit ne correspond aux filtres.');
    expect(Array.from(element.querySelectorAll('[data-page]')).map((b) => b.textContent?.trim())).toEqual(['1']);
    expect((element.querySelector('[data-prev]') as HTMLButtonElement).disabled).toBe(true);
    expect((element.querySelector('[data-next]') as HTMLButtonElement).disabled).toBe(true);
  });

  it('pages 36 products as 8 pages of 5 and returns to page 1 when a filter changes', async () => {
    const { screen } = await open(catalogueBridge(Array.from({ length: 36 }, (_, i) => detail(i + 1))));
    expect([screen.totalPages(), screen.pageItems()]).toEqual([8, [1, 2, 'gap', 8]]);
    screen.goToPage(3);
    expect(screen.pagedProducts().map((p) => p.product.id)).toEqual([11, 12, 13, 14, 15]);
    screen.goToPage(9);
    screen.goToPage(0);
    expect(screen.currentPage()).toBe(3);
    screen.setStatusFilter('all');
    expect(screen.currentPage()).toBe(3);
    screen.setCategory(null);
    expect(screen.currentPage()).toBe(1);
    screen.goToPage(2);
    screen.setPageSize(50);
    expect([screen.currentPage(), screen.totalPages()]).toEqual([1, 1]);
  });

  it('counts low stock among the filtered products only, a stock at its minimum is not low', async () => {
    const { screen, element, fixture } = await open(catalogueBridge([
      detail(1, { stock_minimum: 10 }, { stock: 6 }),
      detail(2, { stock_minimum: 5 }, { stock: 5 }),
      detail(3, { stock_minimum: 2, is_active: 0 }, { stock: 0 }),
    ]));
    expect(screen.totalLowStock()).toBe(2);
    screen.setStatusFilter('active');
    expect([screen.totalLowStock(), screen.totalProducts()]).toEqual([1, 3]);
    await settled(fixture);
    const stocks = Array.from(element.querySelectorAll('[data-stock]')).map((s) => s.className.includes('red'));
    expect(stocks.slice(0, 2)).toEqual([true, false]);
  });

  it('shows the inline picture, the icon otherwise, even when a path is set but unreadable', async () => {
    const { element } = await open(catalogueBridge([
      detail(1, {}, { image_path: '/data/images/product_1.png', image_data_url: 'data:image/png;base64,AA==' }),
      detail(2, {}, { image_path: '/data/images/product_2.png', image_data_url: null }),
    ]));
    const images = Array.from(element.querySelectorAll('[data-product] img')).map((i) => i.getAttribute('src'));
    expect(images).toEqual(['data:image/png;base64,AA==']);
    expect(element.querySelector('[data-id="2"] lucide-icon')).not.toBeNull();
  });

  it('lists every product of a list that came without some pictures, and says which', async () => {
    const { element } = await open(catalogueBridge([
      detail(1, {}, { image_path: '/data/images/product_1.png', image_data_url: 'data:image/png;base64,AA==' }),
      detail(2, {}, { image_path: '/data/images/product_2.png', left_out_image_size: 2_150_000_000 }),
      detail(3, { stock_minimum: 5 }),
    ]));
    expect(element.querySelector('[data-left-out]')?.textContent?.trim()).toBe(
      'Images non affichées : 1 image trop lourde pour la fenêtre (P2).');
    expect(Array.from(element.querySelectorAll('[data-product]')).map((r) => r.getAttribute('data-id'))).toEqual(['1', '2', '3']);
    expect(['[data-total]', '[data-filtered]', '[data-low]'].map((s) => element.querySelector(s)?.textContent?.trim())).toEqual(['3', '3', '1']);
    const box = (id: number) => element.querySelector(`[data-id="${id}"] td div`) as HTMLElement;
    expect(box(2).querySelector('img')).toBeNull();
    expect(box(2).getAttribute('title')).toBe('Image trop lourde pour la fenêtre : ouvrez le produit pour la retirer ou la remplacer.');
    expect(box(1).getAttribute('title')).toBeNull();
    // Pictures are decoded off the drawing of the rows, and only once in view.
    const img = box(1).querySelector('img') as HTMLImageElement;
    expect([img.getAttribute('decoding'), img.getAttribute('loading')]).toEqual(['async', 'lazy']);
  });

  it('shows its counts as unknown, never 0, until a list has come', async () => {
    let answer!: (products: ProductDetail[]) => void;
    const bridge = catalogueBridge([]).answer('products_list', () => new Promise((resolve) => (answer = resolve)));
    const { fixture, element } = await open(bridge);
    const counts = () => ['[data-total]', '[data-filtered]', '[data-low]'].map((s) => element.querySelector(s)?.textContent?.trim());
    expect(counts()).toEqual(['—', '—', '—']);
    answer([detail(1), detail(2, { stock_minimum: 1 })]);
    await settled(fixture);
    expect(counts()).toEqual(['2', '2', '1']);
  });

  it('writes the row: code, brand, unit, stock with unit, category or a dash', async () => {
    const { text } = await open(catalogueBridge([
      detail(1, { code: 'PAP', brand_manufacturer: 'Clairefontaine', unit: 'boite', stock_minimum: 2.5, category_id: 9 }, { stock: 3 }),
    ]));
    expect(text()).toContain('PAP · Clairefontaine · boite');
    expect(text()).toContain('3 boite');
    expect(text()).toContain('min 2.5');
    expect(text()).toContain('—');
  });

  it('switches a product off with only its status, then reloads on page 1', async () => {
    const bridge = catalogueBridge(Array.from({ length: 12 }, (_, i) => detail(i + 1))).answer('product_update', null);
    const { screen } = await open(bridge);
    screen.goToPage(3);
    await screen.toggleProductActive(screen.pagedProducts()[0]);
    const payload = bridge.callsOf('product_update')[0].args['payload'] as Record<string, unknown>;
    expect([payload['id'], payload['is_active'], payload['code'], payload['stock_minimum']]).toEqual([11, 0, null, null]);
    expect([bridge.callsOf('products_list').length, screen.currentPage()]).toEqual([2, 1]);
  });

  const TOO_LARGE_TEXT =
    'La liste des produits est trop volumineuse pour être affichée (2150 Mo, pour 2147 Mo au plus) : ses images sont trop lourdes.';
  const failures = [
    { name: 'a load failure hides its text', bridge: () => catalogueBridge([]).fail('categories_list', 'boom'), act: async () => undefined, expected: 'Impossible de charger les produits.', total: '—' },
    { name: 'a list too large for the page tells why', bridge: () => catalogueBridge([]).fail('products_list', TOO_LARGE_TEXT), act: async () => undefined, expected: TOO_LARGE_TEXT, total: '—' },
    { name: 'a status failure shows the back end text', bridge: () => catalogueBridge([detail(1)]).fail('product_update', 'Session expirée ou invalide.'), act: async (s: ProductsListComponent) => s.toggleProductActive(s.products()[0]), expected: 'Session expirée ou invalide.', total: '1' },
    { name: 'a status failure without text', bridge: () => catalogueBridge([detail(1)]).fail('product_update', ''), act: async (s: ProductsListComponent) => s.toggleProductActive(s.products()[0]), expected: 'Erreur lors du changement de statut du produit.', total: '1' },
  ];
  for (const row of failures) {
    it(row.name, async () => {
      const { screen, fixture, text } = await open(row.bridge());
      await row.act(screen);
      await settled(fixture);
      expect(screen.error()).toBe(row.expected);
      expect(text()).toContain(row.expected);
      expect(text()).not.toContain('Code-barres');
      // The counts are those of the list held, or unknown when none has come.
      expect(fixture.nativeElement.querySelector('[data-total]').textContent.trim()).toBe(row.total);
    });
  }
});
