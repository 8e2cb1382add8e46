import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { provideRouter } from '@angular/router';
import { AuthService } from '../../core/auth.service';
import { TIMERS, WINDOW } from '../../core/browser.tokens';
import { Beneficiary, Category, Location, Supplier } from '../../core/models';
import { ReferenceCardComponent, filterReferenceRows } from './reference-card.component';
import { SettingsPageComponent, accountChanges, passwordProblem } from './settings-page.component';
import { FakeBridge, MemoryStorage, provideFakeHost, settled } from '../../../testing/fake-bridge';
import { eventually } from '../../../testing/waiting';

const category = (id: number, code: string, name: string, is_active = 1): Category => ({
  id, code, name, description: null, parent_id: null, icon: null, color: null, sort_order: 0, is_active,
});
const location = (id: number, code: string, name: string, type: string, is_active = 1): Location => ({
  id, code, name, type, parent_id: null, description: null, is_active,
});
const supplier = (id: number, code: string, name: string, is_active = 1): Supplier => ({ id, code, name, contact: null, notes: null, is_active });
const beneficiary = (id: number, code: string, name: string, is_active = 1): Beneficiary => ({
  id, code, name, type: null, location_id: null, notes: null, is_active,
});

const LOCATIONS = [
  location(1, 'DEP1', 'Réserve centrale', 'depot'),
  location(2, 'BUR', 'Bureau du directeur', 'bureau'),
  location(3, 'ATL', 'Atelier', 'hangar', 0),
];

/** A bridge with a session, four lists, an organisation and a profile; tests override answers. */
function bridgeWithData(): FakeBridge {
  return new FakeBridge()
    .answer('categories_list', [category(1, 'PAP', 'Papeterie'), category(2, 'INF', 'Informatique', 0)])
    .answer('locations_list', LOCATIONS)
    .answer('suppliers_list', [supplier(1, 'F01', 'Bureau Vallée')])
    .answer('beneficiaries_list', [beneficiary(1, 'DRH', 'Direction RH')])
    .answer('get_company_name', 'Atelier Nord')
    .answer('get_company_logo_data_url', null)
    .answer('get_admin_profile', { username: 'admin', display_name: 'Chef' });
}

async function open(bridge: FakeBridge, options: { token?: string | null; storedTimeout?: string } = {}) {
  const storage = new MemoryStorage();
  const token = options.token === undefined ? 'session_1' : options.token;
  if (token !== null) storage.items.set('stock_session_token', token);
  if (options.storedTimeout !== undefined) storage.items.set('stock_idle_timeout_minutes', options.storedTimeout);
  TestBed.configureTestingModule({
    providers: [
      ...provideFakeHost(bridge, storage),
      provideRouter([]),
      { provide: WINDOW, useValue: document.createElement('div') },
      { provide: TIMERS, useValue: { setTimeout: () => 0, clearTimeout: () => undefined } },
    ],
  });
  const fixture = TestBed.createComponent(SettingsPageComponent);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  const card = (key: string) => {
    const found = fixture.debugElement.queryAll(By.directive(ReferenceCardComponent))
      .find((debug) => (debug.componentInstance as ReferenceCardComponent).config().key === key);
    if (!found) throw new Error(`no card ${key}`);
    return { card: found.componentInstance as ReferenceCardComponent, element: found.nativeElement as HTMLElement };
  };
  const toast = () => [fixture.componentInstance.message(), fixture.componentInstance.messageKind()];
  return { fixture, screen: fixture.componentInstance, element, storage, card, toast, render: () => settled(fixture) };
}

const shownCodes = (element: HTMLElement) =>
  Array.from(element.querySelectorAll('[data-row]')).map((row) => row.getAttribute('data-row'));

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('reference card search', () => {
  const table = [
    { name: 'an empty search shows every row in order', search: '', matchType: true, expected: ['DEP1', 'BUR', 'ATL'] },
    { name: 'spaces only count as empty', search: '   ', matchType: true, expected: ['DEP1', 'BUR', 'ATL'] },
    { name: 'a code, whatever its case', search: 'dep', matchType: true, expected: ['DEP1'] },
    { name: 'a name, trimmed', search: '  BUREAU ', matchType: true, expected: ['BUR'] },
    { name: 'accents are not folded', search: 'reserve', matchType: true, expected: [] },
    { name: 'accents match as typed', search: 'réserve', matchType: true, expected: ['DEP1'] },
    { name: 'the stored type value on locations', search: 'hang', matchType: true, expected: ['ATL'] },
    { name: 'not the type label', search: 'dépôt', matchType: true, expected: [] },
    { name: 'no type on the other cards', search: 'hang', matchType: false, expected: [] },
    { name: 'inactive rows are searched too', search: 'atelier', matchType: false, expected: ['ATL'] },
  ];
  for (const row of table) {
    it(row.name, () => {
      expect(filterReferenceRows(LOCATIONS, row.search, row.matchType).map((r) => r.code)).toEqual(row.expected);
    });
  }

  it('shows the search on screen while the count pill counts the whole list', async () => {
    const { card, render } = await open(bridgeWithData());
    const locations = card('locations');
    locations.card.search.set('bur');
    await render();
    expect(shownCodes(locations.element)).toEqual(['BUR']);
    expect(locations.element.querySelector('[data-count]')?.textContent?.trim()).toBe('3 emplacement(s)');
    locations.card.search.set('zzz');
    await render();
    expect(locations.element.querySelector('[data-empty]')?.textContent?.trim()).toBe('Aucun emplacement ne correspond à la recherche.');
  });
});

describe('SettingsPageComponent reference cards', () => {
  it('draws the rows: struck-through inactive names, toggles and the raw type', async () => {
    const { card } = await open(bridgeWithData());
    const { element } = card('locations');
    const atelier = element.querySelector('[data-row="ATL"]') as HTMLElement;
    expect(atelier.querySelector('.line-through')?.textContent).toBe('Atelier');
    expect(atelier.textContent).toContain('hangar');
    expect(atelier.textContent).toContain('Activer');
    expect(element.querySelector('[data-row="DEP1"]')?.textContent).toContain('Désactiver');
    expect(element.querySelector('[data-row="DEP1"]')?.textContent).toContain('depot');
  });

  it('shows each empty line once an empty list is read', async () => {
    const bridge = bridgeWithData().answer('categories_list', []).answer('beneficiaries_list', []);
    const { card } = await open(bridge);
    expect(card('categories').element.querySelector('[data-empty]')?.textContent?.trim())
      .toBe('Aucune catégorie ne correspond à la recherche. Ajoutez-en une pour créer des produits.');
    expect(card('beneficiaries').element.querySelector('[data-empty]')?.textContent?.trim())
      .toBe('Aucun bénéficiaire ne correspond à la recherche.');
    expect(card('suppliers').element.querySelector('[data-empty]')).toBeNull();
  });

  it('keeps the lists when one reading fails', async () => {
    let fail = false;
    const bridge = bridgeWithData().answer('suppliers_list', () => {
      if (fail) throw 'database is locked';
      return [supplier(1, 'F01', 'Bureau Vallée')];
    });
    const { screen } = await open(bridge);
    fail = true;
    bridge.answer('categories_list', []);
    await screen.load();
    expect(screen.categories().map((c) => c.code)).toEqual(['PAP', 'INF']);
    expect([screen.loading(), screen.message()]).toEqual([false, null]);
  });

  const adds = [
    { key: 'categories', cmd: 'category_create', payload: { code: 'PAP', name: 'Papeterie', description: null, parent_id: null, icon: null, color: null, sort_order: 0 }, toast: 'Catégorie ajoutée.' },
    { key: 'locations', cmd: 'location_create', payload: { code: 'PAP', name: 'Papeterie', type: 'bureau', parent_id: null, description: null }, toast: 'Emplacement ajouté.' },
    { key: 'suppliers', cmd: 'supplier_create', payload: { code: 'PAP', name: 'Papeterie', contact: null, notes: null }, toast: 'Fournisseur ajouté.' },
    { key: 'beneficiaries', cmd: 'beneficiary_create', payload: { code: 'PAP', name: 'Papeterie', type: null, location_id: null, notes: null }, toast: 'Bénéficiaire ajouté.' },
  ];
  for (const row of adds) {
    it(`adds to ${row.key} trimmed, empties the row and reads all four lists again`, async () => {
      const bridge = bridgeWithData().answer(row.cmd, 7);
      const { card, toast } = await open(bridge);
      const { card: screenCard } = card(row.key);
      screenCard.newCode = ' PAP ';
      screenCard.newName = ' Papeterie\t';
      screenCard.newType = 'bureau';
      await screenCard.add();
      expect(bridge.callsOf(row.cmd).map((c) => c.args)).toEqual([{ payload: { token: 'session_1', ...row.payload } }]);
      expect([screenCard.newCode, screenCard.newName, screenCard.newType]).toEqual(['', '', 'bureau']);
      expect(toast()).toEqual([row.toast, 'success']);
      await eventually(() => expect(bridge.callsOf('beneficiaries_list')).toHaveLength(2));
      expect(['categories_list', 'locations_list', 'suppliers_list'].map((c) => bridge.callsOf(c).length)).toEqual([2, 2, 2]);
    });
  }

  const blanks = [
    { name: 'a code of spaces', code: '   ', label: 'Nom' },
    { name: 'an empty name', code: 'X', label: '' },
  ];
  for (const row of blanks) {
    it(`does nothing for ${row.name}`, async () => {
      const bridge = bridgeWithData();
      const { card, toast } = await open(bridge);
      const { card: locations } = card('locations');
      locations.newCode = row.code;
      locations.newName = row.label;
      await locations.add();
      expect(bridge.callsOf('location_create')).toEqual([]);
      expect(toast()).toEqual([null, 'info']);
      expect([locations.newCode, locations.newName]).toEqual([row.code, row.label]);
    });
  }

  it('shows the fixed text of a refused add, keeps the row and reads nothing', async () => {
    const bridge = bridgeWithData().fail('supplier_create', 'error returned from database: (code: 2067) UNIQUE constraint failed: suppliers.code');
    const { card, toast } = await open(bridge);
    const { card: suppliers } = card('suppliers');
    suppliers.newCode = 'F01';
    suppliers.newName = 'Double';
    await suppliers.add();
    expect(toast()).toEqual(['Erreur lors de la création du fournisseur.', 'error']);
    expect([suppliers.newCode, suppliers.newName]).toEqual(['F01', 'Double']);
    expect(bridge.callsOf('suppliers_list')).toHaveLength(1);
  });

  it('edits in place, leaving out emptied fields, one row per card', async () => {
    const bridge = bridgeWithData().answer('location_update', null);
    const { card, toast, render } = await open(bridge);
    const { card: locations, element } = card('locations');
    locations.startEdit(LOCATIONS[0]);
    locations.startEdit(LOCATIONS[2]);
    await render();
    expect(element.querySelectorAll('[data-row] input')).toHaveLength(2);
    expect([locations.editCode(), locations.editName(), locations.editType()]).toEqual(['ATL', 'Atelier', 'hangar']);
    locations.editCode.set('  ');
    locations.editName.set(' Atelier nord ');
    await locations.save();
    expect(bridge.callsOf('location_update')[0].args).toEqual({
      payload: { token: 'session_1', id: 3, code: null, name: 'Atelier nord', type: 'hangar', parent_id: null, description: null, is_active: null },
    });
    expect([toast(), locations.editingId()]).toEqual([['Emplacement mis à jour.', 'success'], null]);
  });

  it('keeps a refused edit in edit mode, and Annuler drops it without a call', async () => {
    const bridge = bridgeWithData().fail('category_update', 'UNIQUE constraint failed');
    const { card, toast } = await open(bridge);
    const { card: categories } = card('categories');
    categories.startEdit(category(1, 'PAP', 'Papeterie'));
    categories.editCode.set('INF');
    await categories.save();
    expect(toast()).toEqual(['Erreur lors de la mise à jour de la catégorie.', 'error']);
    expect([categories.editingId(), categories.editCode()]).toEqual([1, 'INF']);
    categories.cancelEdit();
    await categories.save();
    expect(bridge.callsOf('category_update')).toHaveLength(1);
  });

  const toggles = [
    { name: 'switches off an active row', row: beneficiary(1, 'DRH', 'Direction RH', 1), sent: 0, toast: ['Bénéficiaire désactivé.', 'info'] },
    { name: 'switches on an inactive row', row: beneficiary(1, 'DRH', 'Direction RH', 0), sent: 1, toast: ['Bénéficiaire réactivé.', 'info'] },
  ];
  for (const row of toggles) {
    it(`${row.name} sending only the id and the state`, async () => {
      const bridge = bridgeWithData().answer('beneficiary_update', null);
      const { card, toast, render, element } = await open(bridge);
      await card('beneficiaries').card.toggleActive(row.row);
      await render();
      expect(bridge.callsOf('beneficiary_update')[0].args).toEqual({
        payload: { token: 'session_1', id: 1, code: null, name: null, type: null, location_id: null, notes: null, is_active: row.sent },
      });
      expect(toast()).toEqual(row.toast);
      expect(element.querySelector('[data-toast-title]')?.textContent).toBe('Information');
    });
  }

  it('shows the fixed text of a failed toggle', async () => {
    const bridge = bridgeWithData().fail('location_update', 'Session invalide ou expirée.');
    const { card, toast } = await open(bridge);
    await card('locations').card.toggleActive(LOCATIONS[0]);
    expect(toast()).toEqual(["Erreur lors du changement d'état de l'emplacement.", 'error']);
  });
});

describe('SettingsPageComponent session time-out', () => {
  const kept = [
    { name: 'the lowest bound', typed: '1', stored: '1' },
    { name: 'a value within bounds', typed: ' 45 ', stored: '45' },
    { name: 'the highest bound', typed: '480', stored: '480' },
    { name: 'above the highest bound', typed: '481', stored: '480' },
    { name: 'a half with a comma, rounded up', typed: '2,5', stored: '3' },
    { name: 'a half with a point, rounded up', typed: '2.5', stored: '3' },
    { name: 'below one minute', typed: '0,4', stored: '1' },
  ];
  for (const row of kept) {
    it(`stores ${row.stored} for ${row.name}, keeping the typed value in the field`, async () => {
      const { screen, storage, toast } = await open(bridgeWithData(), { storedTimeout: '45' });
      screen.idleTimeoutMinutes = row.typed;
      screen.saveIdleTimeout();
      expect(storage.items.get('stock_idle_timeout_minutes')).toBe(row.stored);
      expect(screen.idleTimeoutMinutes).toBe(row.typed);
      expect(toast()).toEqual(['Durée d’inactivité mise à jour.', 'success']);
    });
  }

  const refused = [
    { name: 'an empty field', typed: '  ' },
    { name: 'zero', typed: '0' },
    { name: 'a negative number', typed: '-5' },
    { name: 'a text that is no number', typed: 'vingt' },
    { name: 'a number with a unit', typed: '2,5 min' },
  ];
  for (const row of refused) {
    it(`refuses ${row.name}, keeping the stored time-out and saying so`, async () => {
      const { screen, storage, toast } = await open(bridgeWithData(), { storedTimeout: '45' });
      screen.idleTimeoutMinutes = row.typed;
      screen.saveIdleTimeout();
      expect(storage.items.get('stock_idle_timeout_minutes')).toBe('45');
      expect(toast()).toEqual(['La durée d’inactivité doit être un nombre de minutes de 1 à 480 : elle reste de 45 min.', 'error']);
      expect(screen.idleTimeoutMinutes).toBe(row.typed);
    });
  }

  it('opens with the stored time-out in a text field and saves when the field is left', async () => {
    const { screen, element, storage } = await open(bridgeWithData(), { storedTimeout: '35' });
    expect(screen.idleTimeoutMinutes).toBe('35');
    const field = element.querySelector('input[name="idleTimeoutMinutes"]') as HTMLInputElement;
    expect([field.type, field.inputMode]).toEqual(['text', 'decimal']);
    field.value = '90';
    field.dispatchEvent(new Event('input'));
    field.dispatchEvent(new Event('blur'));
    expect(storage.items.get('stock_idle_timeout_minutes')).toBe('90');
  });
});

describe('SettingsPageComponent organisation', () => {
  it('fills the fields from the opening read', async () => {
    const bridge = bridgeWithData().answer('get_company_logo_data_url', 'data:image/png;base64,AA==');
    const { screen, element } = await open(bridge);
    expect([screen.companyNameEdit, screen.logoPreview(), screen.adminUsername, screen.adminDisplayName]).toEqual(['Atelier Nord', 'data:image/png;base64,AA==', 'admin', 'Chef']);
    expect(element.querySelector('[data-logo] img')?.getAttribute('alt')).toBe('Logo');
    expect((element.querySelector('#companyName') as HTMLInputElement).value).toBe('Atelier Nord');
  });

  it('changes nothing and says so when one opening call fails', async () => {
    const { screen, toast } = await open(bridgeWithData().fail('get_admin_profile', 'no'));
    expect([screen.companyNameEdit, screen.profileSnapshot]).toEqual(['', null]);
    expect(toast()).toEqual(['Impossible de charger le profil entreprise.', 'error']);
    await screen.saveAdminProfile();
    expect(toast()).toEqual(['Profil non chargé.', 'error']);
  });

  it('saves the name, the waiting picture, reads the logo back and tells the shell', async () => {
    const bridge = bridgeWithData().answer('set_company_name', null).answer('set_company_logo', null);
    const { screen, toast } = await open(bridge);
    const notified = vi.fn();
    TestBed.inject(AuthService).brandingChanged$.subscribe(notified);
    bridge.answer('get_company_logo_data_url', 'data:image/png;base64,BB==');
    screen.companyNameEdit = '  Atelier Sud ';
    screen.logoPending.set('data:image/jpeg;base64,CC==');
    await screen.saveEnterpriseBranding();
    expect(bridge.callsOf('set_company_name')[0].args).toEqual({ payload: { name: 'Atelier Sud' } });
    expect(bridge.callsOf('set_company_logo')[0].args).toEqual({ payload: { image_base64: 'data:image/jpeg;base64,CC==' } });
    expect([screen.logoPending(), screen.logoPreview(), screen.enterpriseBusy()]).toEqual([null, 'data:image/png;base64,BB==', false]);
    expect(notified).toHaveBeenCalledTimes(1);
    expect(toast()).toEqual(['Nom et logo enregistrés.', 'success']);
  });

  it('warns about a blank name and sends nothing, keeping the waiting picture', async () => {
    const bridge = bridgeWithData();
    const { screen, toast } = await open(bridge);
    screen.companyNameEdit = '   ';
    screen.logoPending.set('data:image/png;base64,AA==');
    await screen.saveEnterpriseBranding();
    expect(toast()).toEqual(['Indiquez le nom de l’organisation.', 'warning']);
    expect(bridge.callsOf('set_company_name')).toEqual([]);
    expect(screen.logoPending()).toBe('data:image/png;base64,AA==');
  });

  const saveFailures = [
    { name: 'a refused picture keeps it waiting', fail: 'Image invalide', expected: 'Image invalide', pending: 'data:x' },
    { name: 'a failure without text', fail: '', expected: 'Erreur lors de l’enregistrement.', pending: 'data:x' },
  ];
  for (const row of saveFailures) {
    it(`${row.name}, without telling the shell`, async () => {
      const bridge = bridgeWithData().answer('set_company_name', null).fail('set_company_logo', row.fail);
      const { screen, toast } = await open(bridge);
      const notified = vi.fn();
      TestBed.inject(AuthService).brandingChanged$.subscribe(notified);
      screen.logoPending.set('data:x');
      await screen.saveEnterpriseBranding();
      expect(toast()).toEqual([row.expected, 'error']);
      expect([screen.logoPending(), screen.enterpriseBusy()]).toEqual([row.pending, false]);
      expect(notified).not.toHaveBeenCalled();
    });
  }

  it('removes the logo with only a picture waiting', async () => {
    const bridge = bridgeWithData().answer('remove_company_logo', null);
    const { screen, toast, element, render } = await open(bridge);
    const remove = () => Array.from(element.querySelectorAll('button')).find((b) => b.textContent?.trim() === 'Supprimer le logo') as HTMLButtonElement;
    expect(remove().disabled).toBe(true);
    screen.logoPending.set('data:image/png;base64,AA==');
    await render();
    expect(remove().disabled).toBe(false);
    await screen.removeEnterpriseLogo();
    expect(bridge.callsOf('remove_company_logo')).toHaveLength(1);
    expect([screen.logoPending(), screen.logoPreview()]).toEqual([null, null]);
    expect(toast()).toEqual(['Logo supprimé.', 'success']);
  });

  it('reads a chosen picture, ignores other files, and empties the input', async () => {
    const { screen } = await open(bridgeWithData());
    const choose = (file: File) => {
      const input = document.createElement('input');
      input.type = 'file';
      Object.defineProperty(input, 'files', { value: [file] });
      screen.onLogoFile({ target: input } as unknown as Event);
    };
    const read = vi.spyOn(FileReader.prototype, 'readAsDataURL');
    choose(new File(['hello'], 'notes.txt', { type: 'text/plain' }));
    expect(read).not.toHaveBeenCalled();
    expect(screen.logoPending()).toBeNull();
    choose(new File([new Uint8Array([1, 2, 3])], 'logo.png', { type: 'image/png' }));
    expect(read).toHaveBeenCalledTimes(1);
    await eventually(() => expect(screen.logoPending()).toBe('data:image/png;base64,AQID'));
    read.mockRestore();
    screen.clearPendingLogo();
    expect(screen.logoPending()).toBeNull();
  });
});

describe('SettingsPageComponent account', () => {
  const changes = [
    { name: 'nothing changed', username: 'admin', display: 'Chef', snapshot: { username: 'admin', display_name: 'Chef' }, expected: {} },
    { name: 'surrounding spaces only', username: ' admin ', display: ' Chef ', snapshot: { username: 'admin', display_name: 'Chef' }, expected: {} },
    { name: 'a case change', username: 'Admin', display: 'Chef', snapshot: { username: 'admin', display_name: 'Chef' }, expected: { username: 'Admin' } },
    { name: 'a null display name left empty', username: 'admin', display: '  ', snapshot: { username: 'admin', display_name: null }, expected: {} },
    { name: 'an emptied display name', username: 'admin', display: '', snapshot: { username: 'admin', display_name: 'Chef' }, expected: { display_name: '' } },
    { name: 'both', username: 'gestion', display: 'Magasin', snapshot: { username: 'admin', display_name: null }, expected: { username: 'gestion', display_name: 'Magasin' } },
  ];
  for (const row of changes) {
    it(`changes for ${row.name}`, () => {
      expect(accountChanges(row.snapshot, row.username, row.display)).toEqual(row.expected);
    });
  }

  it('says so when nothing changed and sends nothing', async () => {
    const bridge = bridgeWithData();
    const { screen, toast } = await open(bridge);
    screen.adminUsername = ' admin';
    await screen.saveAdminProfile();
    expect(toast()).toEqual(['Aucune modification sur le compte.', 'info']);
    expect(bridge.callsOf('update_admin_profile')).toEqual([]);
  });

  it('updates the account, then reads the profile again', async () => {
    const bridge = bridgeWithData().answer('update_admin_profile', null);
    const { screen, toast } = await open(bridge);
    bridge.answer('get_admin_profile', { username: 'admin', display_name: 'Magasinier' });
    screen.adminDisplayName = ' Magasinier ';
    await screen.saveAdminProfile();
    expect(bridge.callsOf('update_admin_profile')[0].args).toEqual({ payload: { token: 'session_1', display_name: 'Magasinier' } });
    expect(screen.profileSnapshot).toEqual({ username: 'admin', display_name: 'Magasinier' });
    expect([screen.adminDisplayName, screen.adminBusy()]).toEqual([' Magasinier ', false]);
    expect(toast()).toEqual(['Compte administrateur mis à jour.', 'success']);
  });

  it('shows the back end refusal and keeps the snapshot', async () => {
    const bridge = bridgeWithData().fail('update_admin_profile', 'Cet identifiant est déjà utilisé.');
    const { screen, toast } = await open(bridge);
    screen.adminUsername = 'autre';
    await screen.saveAdminProfile();
    expect(toast()).toEqual(['Cet identifiant est déjà utilisé.', 'error']);
    expect(screen.profileSnapshot).toEqual({ username: 'admin', display_name: 'Chef' });
  });
});

describe('SettingsPageComponent password', () => {
  const checks = [
    { name: 'a different confirmation', next: 'secret1', confirm: 'secret2', expected: { text: 'La confirmation ne correspond pas au nouveau mot de passe.', kind: 'error' } },
    { name: 'different and too short: the mismatch only', next: 'abc', confirm: 'abd', expected: { text: 'La confirmation ne correspond pas au nouveau mot de passe.', kind: 'error' } },
    { name: 'five characters', next: 'abcde', confirm: 'abcde', expected: { text: 'Le nouveau mot de passe doit contenir au moins 6 caractères.', kind: 'warning' } },
    { name: 'empty', next: '', confirm: '', expected: { text: 'Le nouveau mot de passe doit contenir au moins 6 caractères.', kind: 'warning' } },
    { name: 'three emoji are six UTF-16 units', next: '😀😀😀', confirm: '😀😀😀', expected: null },
    { name: 'six spaces, not trimmed', next: '      ', confirm: '      ', expected: null },
  ];
  for (const row of checks) {
    it(`checks ${row.name}`, () => {
      expect(passwordProblem(row.next, row.confirm)).toEqual(row.expected);
    });
  }

  const replies = [
    { name: 'accepted', bridge: () => bridgeWithData().answer('change_password', { ok: true, message: null, token: 'other' }),
      expected: ['Mot de passe modifié.', 'success'], fields: ['', '', ''] },
    { name: 'declined with a message', bridge: () => bridgeWithData().answer('change_password', { ok: false, message: 'Mot de passe actuel incorrect.', token: null }),
      expected: ['Mot de passe actuel incorrect.', 'error'], fields: ['', 'secret1', 'secret1'] },
    { name: 'declined without a message', bridge: () => bridgeWithData().answer('change_password', { ok: false, message: null, token: null }),
      expected: ['Mot de passe non modifié.', 'error'], fields: ['', 'secret1', 'secret1'] },
    { name: 'failed without text', bridge: () => bridgeWithData().fail('change_password', ''),
      expected: ['Erreur.', 'error'], fields: ['', 'secret1', 'secret1'] },
  ];
  for (const row of replies) {
    it(`sends an empty current password as typed and shows the change ${row.name}`, async () => {
      const bridge = row.bridge();
      const { screen, toast, storage } = await open(bridge);
      Object.assign(screen, { passwordCurrent: '', passwordNew: 'secret1', passwordConfirm: 'secret1' });
      await screen.submitPasswordChange();
      expect(bridge.callsOf('change_password')[0].args).toEqual({ payload: { token: 'session_1', current_password: '', new_password: 'secret1' } });
      expect(toast()).toEqual(row.expected);
      expect([screen.passwordCurrent, screen.passwordNew, screen.passwordConfirm]).toEqual(row.fields);
      expect([screen.passwordBusy(), storage.items.get('stock_session_token')]).toEqual([false, 'session_1']);
    });
  }

  it('needs a session for the account and the password', async () => {
    const bridge = bridgeWithData();
    const { screen, toast } = await open(bridge, { token: null });
    Object.assign(screen, { passwordNew: 'secret1', passwordConfirm: 'secret1' });
    await screen.submitPasswordChange();
    expect(toast()).toEqual(['Session requise.', 'error']);
    expect(bridge.callsOf('change_password')).toEqual([]);
  });
});
