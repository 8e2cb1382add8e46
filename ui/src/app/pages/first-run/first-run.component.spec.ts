import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { HOST_BRIDGE, LOCAL_STORAGE } from '../../core/browser.tokens';
import { HostBridgeService } from '../../core/host-bridge.service';
import { FirstRunComponent } from './first-run.component';
import { FakeBridge, MemoryStorage, provideFakeHost, settled } from '../../../testing/fake-bridge';
import { eventually } from '../../../testing/waiting';

const CREATED = { ok: true, message: null, token: 'session_new' };

async function open(bridge: FakeBridge | null, storage = new MemoryStorage()) {
  // Without a bridge object the page is outside the shell.
  const host = bridge === null
    ? [{ provide: HOST_BRIDGE, useValue: () => null }, { provide: LOCAL_STORAGE, useValue: storage }]
    : provideFakeHost(bridge, storage);
  TestBed.configureTestingModule({ providers: [...host, provideRouter([])] });
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigateByUrl').mockResolvedValue(true);
  const fixture = TestBed.createComponent(FirstRunComponent);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  return { fixture, screen: fixture.componentInstance, navigate, element };
}

function fill(screen: FirstRunComponent, fields: Partial<Pick<FirstRunComponent, 'displayName' | 'username' | 'password' | 'passwordConfirm'>>) {
  Object.assign(screen, { displayName: '', username: 'admin', password: 'secret1', passwordConfirm: 'secret1', ...fields });
}

function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve));
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('FirstRunComponent checks', () => {
  const table = [
    { name: 'empty identifier', fields: { username: '  ' }, expected: 'Veuillez saisir un identifiant.' },
    { name: 'empty password', fields: { password: '', passwordConfirm: '' }, expected: 'Le mot de passe doit contenir au moins 6 caractères.' },
    { name: '5 characters', fields: { password: 'abcde', passwordConfirm: 'abcde' }, expected: 'Le mot de passe doit contenir au moins 6 caractères.' },
    { name: '5 characters and a different confirmation', fields: { password: 'abcde', passwordConfirm: 'zzz' }, expected: 'Le mot de passe doit contenir au moins 6 caractères.' },
    { name: 'a different confirmation', fields: { password: 'abcdef', passwordConfirm: 'abcdeF' }, expected: 'Les deux mots de passe ne correspondent pas.' },
  ];
  for (const row of table) {
    it(`refuses ${row.name} without calling the back end`, async () => {
      const bridge = new FakeBridge();
      const { screen } = await open(bridge);
      fill(screen, row.fields);
      await screen.onSubmit();
      expect(screen.error()).toBe(row.expected);
      expect(bridge.calls).toEqual([]);
    });
  }
});

describe('FirstRunComponent creation', () => {
  it('creates the account with a trimmed name, then saves logo and name and goes home', async () => {
    const bridge = new FakeBridge()
      .answer('create_initial_admin', CREATED)
      .answer('set_company_logo', null)
      .answer('set_company_name', null);
    const storage = new MemoryStorage();
    const { screen, navigate } = await open(bridge, storage);
    fill(screen, { displayName: '  Atelier Nord ', username: ' admin ', password: ' 6chars', passwordConfirm: ' 6chars' });
    screen.logoBase64.set('iVBORw0KGgo=');
    await screen.onSubmit();

    expect(bridge.calls).toEqual([
      { cmd: 'create_initial_admin', args: { payload: { username: 'admin', password: ' 6chars', display_name: 'Atelier Nord' } } },
      { cmd: 'set_company_logo', args: { payload: { image_base64: 'iVBORw0KGgo=' } } },
      { cmd: 'set_company_name', args: { payload: { name: 'Atelier Nord' } } },
    ]);
    expect(storage.items.get('stock_session_token')).toBe('session_new');
    expect(navigate).toHaveBeenCalledWith('/', { replaceUrl: true });
  });

  it('sends no name without one, and ignores failing follow-up calls', async () => {
    const bridge = new FakeBridge().answer('create_initial_admin', CREATED).fail('set_company_logo', 'disk full');
    const { screen, navigate } = await open(bridge);
    fill(screen, { displayName: '   ' });
    screen.logoBase64.set('AA==');
    await screen.onSubmit();
    await settle();
    expect(bridge.calls[0].args).toEqual({ payload: { username: 'admin', password: 'secret1', display_name: null } });
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['create_initial_admin', 'set_company_logo']);
    expect(navigate).toHaveBeenCalledWith('/', { replaceUrl: true });
    expect(screen.error()).toBeNull();
  });

  it('skips the follow-up calls outside the shell', async () => {
    const { screen, navigate } = await open(null);
    const invoke = vi.spyOn(TestBed.inject(HostBridgeService), 'invoke');
    fill(screen, { displayName: 'Atelier' });
    screen.logoBase64.set('AA==');
    await screen.onSubmit();
    expect(invoke.mock.calls.map((args) => args[0])).toEqual(['create_initial_admin']);
    expect(navigate).toHaveBeenCalledWith('/', { replaceUrl: true });
  });

  it('opens the sign-in screen when an administrator already exists', async () => {
    const bridge = new FakeBridge().answer('create_initial_admin', { ok: false, message: 'Un administrateur existe déjà.', token: null });
    const { screen, navigate } = await open(bridge);
    fill(screen, {});
    await screen.onSubmit();
    expect(navigate).toHaveBeenCalledWith('/login', { replaceUrl: true });
    expect(screen.error()).toBeNull();
  });

  const failures = [
    { name: 'a refusal with its message', bridge: () => new FakeBridge().answer('create_initial_admin', { ok: false, message: 'Refus.', token: null }), expected: 'Refus.' },
    { name: 'a refusal without a message', bridge: () => new FakeBridge().answer('create_initial_admin', { ok: false, message: null, token: null }), expected: 'Erreur lors de la création du compte.' },
    { name: 'a failed call with the back end text', bridge: () => new FakeBridge().fail('create_initial_admin', 'error returned from database: (code: 13) database or disk is full'), expected: 'error returned from database: (code: 13) database or disk is full' },
    { name: 'a failed call without a message', bridge: () => new FakeBridge().fail('create_initial_admin', ''), expected: 'Erreur. Réessayez.' },
  ];
  for (const row of failures) {
    it(`shows ${row.name} and stays`, async () => {
      const { screen, navigate } = await open(row.bridge());
      fill(screen, {});
      await screen.onSubmit();
      expect(screen.error()).toBe(row.expected);
      expect(screen.loading()).toBe(false);
      expect(navigate).not.toHaveBeenCalled();
    });
  }
});

describe('FirstRunComponent logo and header', () => {
  function choose(screen: FirstRunComponent, file: File) {
    const input = document.createElement('input');
    input.type = 'file';
    Object.defineProperty(input, 'files', { value: [file] });
    screen.onLogoChange({ target: input } as unknown as Event);
  }

  it('previews a chosen picture and keeps its base64 part, then forgets it on removal', async () => {
    const { screen } = await open(new FakeBridge());
    choose(screen, new File([new Uint8Array([0xff, 0xd8, 0xff])], 'logo.jpg', { type: 'image/jpeg' }));
    await eventually(() => expect(screen.logoPreview()).toBe('data:image/jpeg;base64,/9j/'));
    expect(screen.logoBase64()).toBe('/9j/');
    screen.removeLogo();
    expect([screen.logoPreview(), screen.logoBase64()]).toEqual([null, null]);
  });

  it('empties the file input, so the same picture can be chosen again after a removal', async () => {
    const { screen } = await open(new FakeBridge());
    const input = document.createElement('input');
    input.type = 'file';
    Object.defineProperty(input, 'files', { value: [new File(['x'], 'logo.png', { type: 'image/png' })] });
    const emptied = vi.fn();
    Object.defineProperty(input, 'value', { set: emptied, get: () => '' });
    screen.onLogoChange({ target: input } as unknown as Event);
    expect(emptied).toHaveBeenCalledWith('');
  });

  it('ignores a file that is not a picture', async () => {
    const { screen } = await open(new FakeBridge());
    screen.logoPreview.set('data:image/png;base64,AA==');
    choose(screen, new File(['x'], 'notes.txt', { type: 'text/plain' }));
    await settle();
    expect(screen.logoPreview()).toBe('data:image/png;base64,AA==');
  });

  it('follows the typed name in the header, with "EN" and a default title while it is empty', async () => {
    const { fixture, screen, element } = await open(new FakeBridge());
    expect(element.querySelector('h1')?.textContent?.trim()).toBe("Nom de l'entreprise");
    expect(screen.badge()).toBe('EN');
    screen.displayName = ' atelier nord';
    fixture.changeDetectorRef.markForCheck();
    await fixture.whenStable();
    expect(element.querySelector('h1')?.textContent).toContain(' atelier nord');
    expect(screen.badge()).toBe(' A');
    screen.displayName = 'atelier';
    expect(screen.badge()).toBe('AT');
  });

  it('keeps the no-break space before the colon of the introduction', async () => {
    const { element } = await open(new FakeBridge());
    expect(element.textContent).toContain("Cette étape initialise l'application\u00a0: nous créons le compte administrateur, enregistrons le nom de l'organisation");
  });
});

describe('FirstRunComponent fields', () => {
  // null: the attribute is absent.
  const table = [
    { id: 'displayName', label: "Nom de l'entreprise", type: 'text', autocomplete: null, placeholder: "Nom de l'entreprise" },
    { id: 'username', label: 'Identifiant', type: 'text', autocomplete: 'username', placeholder: "Nom d'utilisateur" },
    { id: 'password', label: 'Mot de passe', type: 'password', autocomplete: 'new-password', placeholder: 'Au moins 6 caractères' },
    { id: 'passwordConfirm', label: 'Confirmer le mot de passe', type: 'password', autocomplete: 'new-password', placeholder: 'Répétez le mot de passe' },
  ];
  for (const row of table) {
    it(`labels and describes the ${row.id} input`, async () => {
      const { element } = await open(new FakeBridge());
      const input = element.querySelector<HTMLInputElement>(`input#${row.id}`);
      expect(input, row.id).not.toBeNull();
      expect({
        label: element.querySelector(`label[for="${row.id}"]`)?.textContent?.trim(),
        name: input?.getAttribute('name'),
        type: input?.getAttribute('type'),
        autocomplete: input?.getAttribute('autocomplete'),
        placeholder: input?.getAttribute('placeholder'),
        required: input?.hasAttribute('required'),
      }).toEqual({
        label: row.label,
        name: row.id,
        type: row.type,
        autocomplete: row.autocomplete,
        placeholder: row.placeholder,
        required: false,
      });
    });
  }
});
