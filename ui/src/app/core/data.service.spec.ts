import { TestBed } from '@angular/core/testing';
import { DataService } from './data.service';
import { FakeBridge, MemoryStorage, provideFakeHost } from '../../testing/fake-bridge';

const TOKEN = 'session_7a';

interface Row {
  name: string;
  call: (data: DataService) => Promise<unknown>;
  cmd: string;
  args: Record<string, unknown>;
  signedOut?: boolean;
}

const nullProductFields = {
  code: null,
  name: null,
  reference_interne: null,
  barcode: null,
  category_id: null,
  brand_manufacturer: null,
  unit: null,
  conditionnement: null,
  stock_minimum: null,
  default_location_id: null,
  description_short: null,
  description_long: null,
  notes_internes: null,
};

const table: Row[] = [
  { name: 'categories list', call: (d) => d.categoriesList(), cmd: 'categories_list', args: {} },
  {
    name: 'category create with only code and name',
    call: (d) => d.categoryCreate({ code: 'C1', name: 'Papier' }),
    cmd: 'category_create',
    args: { payload: { token: TOKEN, code: 'C1', name: 'Papier', description: null, parent_id: null, icon: null, color: null, sort_order: 0 } },
  },
  {
    name: 'category create keeps a parent id of 0',
    call: (d) => d.categoryCreate({ code: 'C2', name: 'Encre', parent_id: 0, sort_order: 3 }),
    cmd: 'category_create',
    args: { payload: { token: TOKEN, code: 'C2', name: 'Encre', description: null, parent_id: 0, icon: null, color: null, sort_order: 3 } },
  },
  {
    name: 'category update switching off with sort order 0',
    call: (d) => d.categoryUpdate({ id: 5, is_active: 0, sort_order: 0 }),
    cmd: 'category_update',
    args: { payload: { token: TOKEN, id: 5, code: null, name: null, description: null, parent_id: null, icon: null, color: null, sort_order: 0, is_active: 0 } },
  },
  {
    name: 'location create',
    call: (d) => d.locationCreate({ code: 'L1', name: 'Réserve', type: 'salle' }),
    cmd: 'location_create',
    args: { payload: { token: TOKEN, code: 'L1', name: 'Réserve', type: 'salle', parent_id: null, description: null } },
  },
  {
    name: 'location update keeps an empty description',
    call: (d) => d.locationUpdate({ id: 2, description: '' }),
    cmd: 'location_update',
    args: { payload: { token: TOKEN, id: 2, code: null, name: null, type: null, parent_id: null, description: '', is_active: null } },
  },
  {
    name: 'supplier create',
    call: (d) => d.supplierCreate({ code: 'F1', name: 'Fournil' }),
    cmd: 'supplier_create',
    args: { payload: { token: TOKEN, code: 'F1', name: 'Fournil', contact: null, notes: null } },
  },
  {
    name: 'supplier update switching on',
    call: (d) => d.supplierUpdate({ id: 3, is_active: 1 }),
    cmd: 'supplier_update',
    args: { payload: { token: TOKEN, id: 3, code: null, name: null, contact: null, notes: null, is_active: 1 } },
  },
  {
    name: 'beneficiary create with a location',
    call: (d) => d.beneficiaryCreate({ code: 'B1', name: 'Accueil', location_id: 4 }),
    cmd: 'beneficiary_create',
    args: { payload: { token: TOKEN, code: 'B1', name: 'Accueil', type: null, location_id: 4, notes: null } },
  },
  {
    name: 'beneficiary update switching off',
    call: (d) => d.beneficiaryUpdate({ id: 8, is_active: 0 }),
    cmd: 'beneficiary_update',
    args: { payload: { token: TOKEN, id: 8, code: null, name: null, type: null, location_id: null, notes: null, is_active: 0 } },
  },
  {
    name: 'products list without arguments',
    call: (d) => d.productsList(),
    cmd: 'products_list',
    args: { categoryId: null, activeOnly: true },
  },
  {
    name: 'products list of every product',
    call: (d) => d.productsList(null, false),
    cmd: 'products_list',
    args: { categoryId: null, activeOnly: false },
  },
  { name: 'product get', call: (d) => d.productGet(12), cmd: 'product_get', args: { id: 12 } },
  {
    name: 'product create without a minimum stock',
    call: (d) => d.productCreate({ code: 'P1', name: 'Ramette', category_id: 1, unit: 'pièce' }),
    cmd: 'product_create',
    args: {
      payload: {
        token: TOKEN, code: 'P1', name: 'Ramette', reference_interne: null, barcode: null, category_id: 1,
        brand_manufacturer: null, unit: 'pièce', conditionnement: null, stock_minimum: 0, default_location_id: null,
        description_short: null, description_long: null, notes_internes: null,
      },
    },
  },
  {
    name: 'product create with a default location of 0',
    call: (d) => d.productCreate({ code: 'P2', name: 'Stylo', category_id: 1, unit: 'u', stock_minimum: 2.5, default_location_id: 0 }),
    cmd: 'product_create',
    args: {
      payload: {
        token: TOKEN, code: 'P2', name: 'Stylo', reference_interne: null, barcode: null, category_id: 1,
        brand_manufacturer: null, unit: 'u', conditionnement: null, stock_minimum: 2.5, default_location_id: 0,
        description_short: null, description_long: null, notes_internes: null,
      },
    },
  },
  {
    name: 'product update with only is_active 0',
    call: (d) => d.productUpdate(9, { is_active: 0 }),
    cmd: 'product_update',
    args: { payload: { token: TOKEN, id: 9, ...nullProductFields, is_active: 0 } },
  },
  {
    name: 'product update with a minimum stock of 0',
    call: (d) => d.productUpdate(9, { stock_minimum: 0 }),
    cmd: 'product_update',
    args: { payload: { token: TOKEN, id: 9, ...nullProductFields, stock_minimum: 0, is_active: null } },
  },
  {
    name: 'product picture removed',
    call: (d) => d.productSetImage(9),
    cmd: 'product_set_image',
    args: { payload: { token: TOKEN, product_id: 9, image_base64: null } },
  },
  {
    name: 'product picture set',
    call: (d) => d.productSetImage(9, 'data:image/png;base64,AA=='),
    cmd: 'product_set_image',
    args: { payload: { token: TOKEN, product_id: 9, image_base64: 'data:image/png;base64,AA==' } },
  },
  {
    name: 'movements list without arguments',
    call: (d) => d.movementsList(),
    cmd: 'movements_list',
    args: { productId: null, limit: 100 },
  },
  {
    name: 'movements list with a limit of 0',
    call: (d) => d.movementsList(3, 0),
    cmd: 'movements_list',
    args: { productId: 3, limit: 0 },
  },
  {
    name: 'movements list of a period and a type',
    call: (d) => d.movementsList(null, 50, { fromDate: '2026-01-05', toDate: '2026-01-06', movementType: 'sortie' }),
    cmd: 'movements_list',
    args: { productId: null, limit: 50, fromDate: '2026-01-05', toDate: '2026-01-06', movementType: 'sortie' },
  },
  {
    name: 'movements list from a date only: no other key',
    call: (d) => d.movementsList(3, 50, { fromDate: '2026-01-05' }),
    cmd: 'movements_list',
    args: { productId: 3, limit: 50, fromDate: '2026-01-05' },
  },
  {
    name: 'entry keeps the caller keys and leaves out undefined ones',
    call: (d) => d.movementEntree({ product_id: 3, quantity: 5, movement_date: '2026-01-02', supplier_id: undefined, reference: 'BL-1', comment: null }),
    cmd: 'movement_entree',
    args: { payload: { token: TOKEN, product_id: 3, quantity: 5, movement_date: '2026-01-02', reference: 'BL-1', comment: null } },
  },
  {
    name: 'exit',
    call: (d) => d.movementSortie({ product_id: 3, quantity: 1, movement_date: '2026-01-03', beneficiary_id: 0, motif: 'usage' }),
    cmd: 'movement_sortie',
    args: { payload: { token: TOKEN, product_id: 3, quantity: 1, movement_date: '2026-01-03', beneficiary_id: 0, motif: 'usage' } },
  },
  {
    name: 'cancellation without a session sends the empty token',
    call: (d) => d.movementInvalidate(44),
    cmd: 'movement_invalidate',
    args: { payload: { token: '', movement_id: 44 } },
    signedOut: true,
  },
  { name: 'dashboard stats', call: (d) => d.dashboardStats(), cmd: 'dashboard_stats', args: {} },
  { name: 'dashboard alerts', call: (d) => d.dashboardAlerts(), cmd: 'dashboard_alerts', args: {} },
  {
    name: 'report with an empty date kept',
    call: (d) => d.reportExport({ kind: 'movements', format: 'csv', fromDate: '', movementType: 'sortie' }),
    cmd: 'report_export',
    args: { payload: { token: TOKEN, kind: 'movements', format: 'csv', from_date: '', to_date: null, movement_type: 'sortie', output_path: null } },
  },
  {
    name: 'backup without options',
    call: (d) => d.backupCreate(),
    cmd: 'backup_create',
    args: { payload: { token: TOKEN, output_path: null } },
  },
  {
    name: 'backup at a chosen path',
    call: (d) => d.backupCreate({ outputPath: '/tmp/b.sqlite' }),
    cmd: 'backup_create',
    args: { payload: { token: TOKEN, output_path: '/tmp/b.sqlite' } },
  },
  { name: 'backup list', call: (d) => d.backupList(), cmd: 'backup_list', args: {} },
  {
    name: 'backup restore',
    call: (d) => d.backupRestore('/tmp/b.sqlite'),
    cmd: 'backup_restore',
    args: { payload: { token: TOKEN, path: '/tmp/b.sqlite' } },
  },
];

describe('DataService argument objects', () => {
  for (const row of table) {
    it(row.name, async () => {
      const bridge = new FakeBridge().answer(row.cmd, 'reply');
      const storage = new MemoryStorage();
      if (!row.signedOut) storage.items.set('stock_session_token', TOKEN);
      TestBed.configureTestingModule({ providers: provideFakeHost(bridge, storage) });

      await expect(row.call(TestBed.inject(DataService))).resolves.toBe('reply');
      expect(bridge.calls).toEqual([{ cmd: row.cmd, args: row.args }]);
    });
  }

  it('passes the back end failure through untouched', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const bridge = new FakeBridge().fail('movement_invalidate', 'Mouvement introuvable ou déjà annulé.');
    TestBed.configureTestingModule({ providers: provideFakeHost(bridge) });
    await expect(TestBed.inject(DataService).movementInvalidate(1)).rejects.toThrow(
      /^Mouvement introuvable ou déjà annulé\.$/,
    );
  });
});
