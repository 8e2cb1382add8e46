import { TestBed } from '@angular/core/testing';
import { ActivatedRoute, ParamMap, Router, convertToParamMap, provideRouter } from '@angular/router';
import { BehaviorSubject } from 'rxjs';
import { ProductDetail } from '../../core/models';
import { FakeBridge, provideFakeHost, settled } from '../../../testing/fake-bridge';
import { itShowsToastKinds } from '../../../testing/toast-kinds';
import { ProductFormComponent, parseProductId } from './product-form.component';
import { eventually } from '../../../testing/waiting';

describe('route id', () => {
  const rows = [
    { name: 'no parameter', param: null, expected: null },
    { name: '"new"', param: 'new', expected: null },
    { name: 'a number', param: '12', expected: 12 },
    { name: 'digits up to the first other character', param: '12abc', expected: 12 },
    { name: 'leading blanks and a sign', param: '  +7', expected: 7 },
    { name: 'not beginning with a number', param: 'abc12', expected: null },
    { name: 'empty', param: '', expected: null },
  ];
  for (const row of rows) {
    it(row.name, () => expect(parseProductId(row.param)).toBe(row.expected));
  }
});

const stored: ProductDetail = {
  product: {
    id: 12, code: 'PAP', name: 'Papier', reference_interne: 'INT', barcode: null, category_id: 2,
    brand_manufacturer: 'Clairefontaine', unit: 'boite', conditionnement: null, stock_minimum: 5,
    default_location_id: 4, description_short: null, description_long: null, notes_internes: null, is_active: 1,
  },
  stock: 3, image_path: '/data/images/product_12.png', image_data_url: 'data:image/png;base64,AA==',
};

const categories = [
  { id: 1, code: 'A', name: 'Papeterie', description: null, parent_id: null, icon: null, color: null, sort_order: 0, is_active: 1 },
  { id: 2, code: 'B', name: 'Encre', description: null, parent_id: null, icon: null, color: null, sort_order: 0, is_active: 1 },
];

function formBridge(): FakeBridge {
  return new FakeBridge()
    .answer('categories_list', categories)
    .answer('locations_list', [{ id: 4, code: 'M1', name: 'Magasin', type: 'magasin', parent_id: null, description: null, is_active: 1 }])
    .answer('product_get', stored)
    .answer('product_create', 31)
    .answer('product_update', null)
    .answer('product_set_image', null);
}

const paramsOf = (id: string | null) => convertToParamMap(id === null ? {} : { id });

async function open(bridge: FakeBridge, id: string | null) {
  const params = new BehaviorSubject<ParamMap>(paramsOf(id));
  TestBed.configureTestingModule({
    providers: [
      ...provideFakeHost(bridge),
      provideRouter([]),
      { provide: ActivatedRoute, useValue: { paramMap: params } },
    ],
  });
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigateByUrl').mockResolvedValue(true);
  const fixture = TestBed.createComponent(ProductFormComponent);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  // The router keeps the screen and changes only its parameter, as it does between two products.
  const route = async (next: string | null) => {
    params.next(paramsOf(next));
    await settled(fixture);
  };
  return { fixture, screen: fixture.componentInstance, navigate, route, element, text: () => element.textContent ?? '' };
}

const payloadOf = (bridge: FakeBridge, cmd: string, n = 0) => bridge.callsOf(cmd)[n].args['payload'] as Record<string, unknown>;

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('ProductFormComponent', () => {
  itShowsToastKinds({ success: 'Succès', error: 'Erreur', warning: 'Attention', info: 'Info' }, () => open(formBridge(), null));

  it('opens in create mode with the first category chosen', async () => {
    const bridge = formBridge();
    const { screen, text } = await open(bridge, 'new');
    expect([screen.id(), screen.category_id, screen.unit, screen.stock_minimum]).toEqual([null, 1, 'piece', '0']);
    expect(bridge.callsOf('product_get')).toEqual([]);
    expect(text()).toContain('Nouveau produit');
  });

  it('loads the product in edit mode, its own category winning over the first one', async () => {
    const bridge = formBridge();
    const { screen, text } = await open(bridge, '12');
    expect(bridge.callsOf('product_get')[0].args).toEqual({ id: 12 });
    expect([screen.code, screen.category_id, screen.unit, screen.reference_interne, screen.barcode, screen.default_location_id])
      .toEqual(['PAP', 2, 'boite', 'INT', '', 4]);
    expect(screen.imagePreview()).toBe('data:image/png;base64,AA==');
    expect(text()).toContain('Modifier le produit');
  });

  const requiredRows = [
    { name: 'a blank code', fields: { code: '   ', name: 'Papier' } },
    { name: 'a blank name', fields: { code: 'PAP', name: ' ' } },
    { name: 'no category', fields: { code: 'PAP', name: 'Papier', category_id: null } },
  ];
  for (const row of requiredRows) {
    it(`refuses ${row.name} without a call or a toast`, async () => {
      const bridge = formBridge();
      const { screen } = await open(bridge, null);
      Object.assign(screen, row.fields);
      await screen.submit();
      expect(screen.error()).toBe('Code, nom et catégorie sont obligatoires.');
      expect(screen.toast.message()).toBeNull();
      expect(bridge.callsOf('product_create')).toEqual([]);
    });
  }

  it('creates with trimmed texts, blanks as null, an empty minimum as 0, then sets the picture', async () => {
    const bridge = formBridge();
    const { screen, navigate } = await open(bridge, null);
    Object.assign(screen, { code: ' PAP ', name: ' Papier ', barcode: '   ', stock_minimum: '', brand_manufacturer: ' Acme ' });
    screen.imagePreview.set('data:image/png;base64,AA==');
    await screen.submit();
    expect(payloadOf(bridge, 'product_create')).toEqual({
      token: '', code: 'PAP', name: 'Papier', reference_interne: null, barcode: null, category_id: 1,
      brand_manufacturer: 'Acme', unit: 'piece', conditionnement: null, stock_minimum: 0, default_location_id: null,
      description_short: null, description_long: null, notes_internes: null,
    });
    expect(payloadOf(bridge, 'product_set_image')).toEqual({ token: '', product_id: 31, image_base64: 'data:image/png;base64,AA==' });
    expect(screen.toast.message()).toBe('Produit créé avec succès.');
    expect(navigate).toHaveBeenCalledWith('/products');
  });

  const minimumRows = [
    { typed: '7,5', sent: 7.5 },
    { typed: '7.5', sent: 7.5 },
    { typed: ' 7 ', sent: 7 },
  ];
  for (const row of minimumRows) {
    it(`reads the minimum typed as ${JSON.stringify(row.typed)} whatever the locale`, async () => {
      const bridge = formBridge();
      const { screen, element, fixture } = await open(bridge, '12');
      const field = element.querySelector('input[name=stock_minimum]') as HTMLInputElement;
      expect([field.type, field.value]).toEqual(['text', '5']);
      field.value = row.typed;
      field.dispatchEvent(new Event('input'));
      await settled(fixture);
      await screen.submit();
      expect(payloadOf(bridge, 'product_update')['stock_minimum']).toBe(row.sent);
    });
  }

  it('refuses a minimum that is not a number in its error box, sending nothing', async () => {
    const bridge = formBridge();
    const { screen } = await open(bridge, '12');
    Object.assign(screen, { stock_minimum: '7,5 kg' });
    await screen.submit();
    expect([screen.error(), screen.toast.message(), screen.stock_minimum]).toEqual(['Le stock minimum doit être un nombre.', null, '7,5 kg']);
    expect(bridge.callsOf('product_update')).toEqual([]);
  });

  it('updates with null for emptied fields, keeping status, and removes a removed picture', async () => {
    const bridge = formBridge();
    const { screen, navigate } = await open(bridge, '12');
    Object.assign(screen, { reference_interne: '  ', stock_minimum: '' });
    screen.removeImage();
    await screen.submit();
    const payload = payloadOf(bridge, 'product_update');
    expect([payload['id'], payload['reference_interne'], payload['stock_minimum'], payload['is_active'], payload['unit']]).toEqual([12, null, null, null, 'boite']);
    expect(payloadOf(bridge, 'product_set_image')).toEqual({ token: '', product_id: 12, image_base64: null });
    expect(screen.toast.message()).toBe('Produit mis à jour avec succès.');
    expect(navigate).toHaveBeenCalledWith('/products');
  });

  const TOO_LARGE = 'Ce produit est trop volumineux pour être affiché (4 Mo, pour 1 Mo au plus) : son image est trop lourde.';
  const unsaved = [
    { name: 'the product is missing', bridge: () => formBridge().answer('product_get', null), expected: 'Impossible de charger le produit.' },
    { name: 'the product cannot be read', bridge: () => formBridge().fail('product_get', 'boom'), expected: 'Impossible de charger le produit.' },
    { name: 'the product is too large for the window, with the reason', bridge: () => formBridge().fail('product_get', TOO_LARGE), expected: TOO_LARGE },
  ];
  for (const row of unsaved) {
    it(`says so and cannot save in edit mode when ${row.name}, offering the way back`, async () => {
      const bridge = row.bridge();
      const { screen, element, fixture } = await open(bridge, '12');
      Object.assign(screen, { code: 'X', name: 'Y' });
      await screen.submit();
      await settled(fixture);
      expect(bridge.callsOf('product_update')).toEqual([]);
      expect(screen.error()).toBe(row.expected);
      expect(element.querySelector('[data-error]')?.textContent).toContain(row.expected);
      expect(element.querySelector('[data-error] [data-back-to-list]')?.getAttribute('href')).toBe('/products');
      expect((element.querySelector('[data-submit]') as HTMLButtonElement).disabled).toBe(true);
    });
  }

  it('offers no way back in the error box for a save refused', async () => {
    const { screen, element, fixture } = await open(formBridge().fail('product_create', 'Session expirée ou invalide.'), null);
    Object.assign(screen, { code: 'PAP', name: 'Papier' });
    await screen.submit();
    await settled(fixture);
    expect(element.querySelector('[data-error]')?.textContent).toContain('Session expirée ou invalide.');
    expect(element.querySelector('[data-back-to-list]')).toBeNull();
  });

  it('follows its address: another product, a creation address, then a product again', async () => {
    const other: ProductDetail = { ...stored, product: { ...stored.product, id: 4, code: 'CAR', name: 'Cartouche', category_id: 1, barcode: '123' }, image_data_url: null };
    const bridge = formBridge().answer('product_get', (args: Record<string, unknown>) => (args['id'] === 4 ? other : stored));
    const { screen, route, text } = await open(bridge, '12');
    expect([screen.id(), screen.code, screen.imagePreview()]).toEqual([12, 'PAP', 'data:image/png;base64,AA==']);
    await route('4');
    expect([screen.id(), screen.code, screen.name, screen.category_id, screen.barcode, screen.imagePreview()])
      .toEqual([4, 'CAR', 'Cartouche', 1, '123', null]);
    await route('abc');
    expect([screen.id(), screen.code, screen.name, screen.category_id, screen.unit, screen.reference_interne, screen.productLoaded()])
      .toEqual([null, '', '', 1, 'piece', '', false]);
    expect(text()).toContain('Nouveau produit');
    await route('12');
    expect([screen.id(), screen.code, screen.category_id]).toEqual([12, 'PAP', 2]);
    expect(text()).toContain('Modifier le produit');
    expect(bridge.callsOf('product_get').map((c) => c.args['id'])).toEqual([12, 4, 12]);
    expect(bridge.callsOf('categories_list').length).toBe(4);
  });

  it('drops the product of an address left before it arrived', async () => {
    let release: (detail: ProductDetail) => void = () => undefined;
    const other: ProductDetail = { ...stored, product: { ...stored.product, id: 4, code: 'CAR', name: 'Cartouche' } };
    const bridge = formBridge().answer('product_get', (args: Record<string, unknown>) =>
      args['id'] === 12 ? new Promise<ProductDetail>((resolve) => (release = resolve)) : other);
    const { screen, route, fixture } = await open(bridge, '12');
    expect(screen.loading()).toBe(true);
    await route('4');
    release(stored);
    await settled(fixture);
    expect([screen.id(), screen.code, screen.loading(), screen.canSave()]).toEqual([4, 'CAR', false, true]);
  });

  const failures = [
    { name: 'a duplicate code', cmd: 'product_create', text: 'error returned from database: (code: 2067) UNIQUE constraint failed: products.code', expected: 'Un produit avec ce code existe déjà. Veuillez choisir un autre code.' },
    { name: 'a session refusal', cmd: 'product_create', text: 'Session expirée ou invalide.', expected: 'Session expirée ou invalide.' },
    { name: 'a failure without text', cmd: 'product_create', text: '', expected: "Erreur lors de l'enregistrement." },
  ];
  for (const row of failures) {
    it(`shows ${row.name} in the box and as an error toast, fields kept`, async () => {
      const { screen, navigate } = await open(formBridge().fail(row.cmd, row.text), null);
      Object.assign(screen, { code: 'PAP', name: 'Papier' });
      await screen.submit();
      expect([screen.error(), screen.toast.message(), screen.toast.messageKind()]).toEqual([row.expected, row.expected, 'error']);
      expect([screen.code, screen.id(), screen.loading()]).toEqual(['PAP', null, false]);
      expect(navigate).not.toHaveBeenCalled();
    });
  }

  it('edits the created product after its picture failed, so a retry is no duplicate', async () => {
    let pictureFails = true;
    const bridge = formBridge().answer('product_set_image', () => {
      if (pictureFails) throw 'Image invalide: Invalid padding';
      return null;
    });
    const { screen, navigate, route } = await open(bridge, null);
    Object.assign(screen, { code: 'PAP', name: 'Papier' });
    screen.imagePreview.set('data:image/png;base64,AA=');
    await screen.submit();
    expect([screen.error(), screen.id()]).toEqual(['Image invalide: Invalid padding', 31]);
    // The address names the product in place of "new", with no new entry into the form.
    expect(navigate).toHaveBeenCalledWith('/products/31', { replaceUrl: true });
    await route('31');
    expect([screen.error(), screen.code, screen.imagePreview()]).toEqual(['Image invalide: Invalid padding', 'PAP', 'data:image/png;base64,AA=']);
    expect(bridge.callsOf('product_get')).toEqual([]);
    pictureFails = false;
    await screen.submit();
    expect(bridge.callsOf('product_create').length).toBe(1);
    expect(payloadOf(bridge, 'product_update')['id']).toBe(31);
    expect(navigate).toHaveBeenCalledWith('/products');
  });

  it('takes a chosen picture and ignores a file that is not one', async () => {
    const { screen, fixture } = await open(formBridge(), null);
    const choose = (file: File) => screen.onImageChange({ target: { files: [file] } } as unknown as Event);
    choose(new File(['text'], 'notes.txt', { type: 'text/plain' }));
    await settled(fixture);
    expect(screen.imagePreview()).toBeNull();
    choose(new File([new Uint8Array([137, 80])], 'p.png', { type: 'image/png' }));
    await eventually(() => expect(screen.imagePreview()).toBe('data:image/png;base64,iVA='));
  });

  it('empties the file input, so the same picture can be chosen again after a removal', async () => {
    const { screen } = await open(formBridge(), null);
    const emptied = vi.fn();
    const input = { files: [new File(['x'], 'p.png', { type: 'image/png' })] };
    Object.defineProperty(input, 'value', { set: emptied, get: () => '' });
    screen.onImageChange({ target: input } as unknown as Event);
    expect(emptied).toHaveBeenCalledWith('');
  });

  // A product whose stored picture the window was not given, too large to carry.
  const heavy: ProductDetail = { ...stored, image_data_url: null, left_out_image_size: 2_150_000_001 };
  const heavyCases = [
    { name: 'kept when the picture is left alone', act: async () => undefined, sent: [] },
    { name: 'removed', act: async (s: ProductFormComponent) => s.removeImage(), sent: [null] },
    {
      name: 'replaced',
      act: async (s: ProductFormComponent) => {
        s.onImageChange({ target: { files: [new File([new Uint8Array([137, 80])], 'p.png', { type: 'image/png' })] } } as unknown as Event);
        await vi.waitFor(() => expect(s.imagePreview()).not.toBeNull());
      },
      sent: ['data:image/png;base64,iVA='],
    },
  ];
  for (const row of heavyCases) {
    it(`opens a product whose picture is too large without it, says why, and saves it ${row.name}`, async () => {
      const bridge = formBridge().answer('product_get', heavy);
      const { screen, element, fixture, navigate } = await open(bridge, '12');
      expect([screen.code, screen.imagePreview(), screen.canSave(), screen.error()]).toEqual(['PAP', null, true, null]);
      expect(element.querySelector('[data-left-out-picture]')?.textContent?.trim()).toBe(
        'Image non affichée : trop lourde pour la fenêtre (2151 Mo). Retirez-la ou remplacez-la par une image plus légère.');
      expect(element.querySelector('[data-remove-image]')).not.toBeNull();
      expect(element.querySelector('[data-image-input]')).not.toBeNull();
      await row.act(screen);
      await settled(fixture);
      if (row.sent.length === 0) expect(element.querySelector('[data-left-out-picture]')).not.toBeNull();
      else expect(element.querySelector('[data-left-out-picture]')).toBeNull();
      await screen.submit();
      expect(bridge.callsOf('product_set_image').map((c) => (c.args['payload'] as Record<string, unknown>)['image_base64'])).toEqual(row.sent);
      expect(navigate).toHaveBeenCalledWith('/products');
    });
  }

  it('shows the lists failure', async () => {
    const { screen } = await open(formBridge().fail('locations_list', 'boom'), null);
    expect([screen.error(), screen.category_id]).toEqual(['Impossible de charger les listes.', null]);
  });
});
