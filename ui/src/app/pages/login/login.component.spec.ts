import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { LoginComponent } from './login.component';
import { FakeBridge, provideFakeHost, settled } from '../../../testing/fake-bridge';

async function open(bridge: FakeBridge) {
  TestBed.configureTestingModule({ providers: [...provideFakeHost(bridge), provideRouter([])] });
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigateByUrl').mockResolvedValue(true);
  const fixture = TestBed.createComponent(LoginComponent);
  await settled(fixture);
  const text = () => (fixture.nativeElement as HTMLElement).textContent ?? '';
  return { fixture, screen: fixture.componentInstance, navigate, text };
}

function brandedBridge(): FakeBridge {
  return new FakeBridge().answer('get_company_name', null).answer('get_company_logo_data_url', null);
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('LoginComponent branding', () => {
  it('shows the logo and the organisation name', async () => {
    const bridge = new FakeBridge()
      .answer('get_company_name', 'Atelier Nord')
      .answer('get_company_logo_data_url', 'data:image/png;base64,AA==');
    const { fixture, text } = await open(bridge);
    const logo = (fixture.nativeElement as HTMLElement).querySelector('img');
    expect(logo?.getAttribute('alt')).toBe('Logo entreprise');
    expect(logo?.getAttribute('src')).toBe('data:image/png;base64,AA==');
    expect(text()).toContain('Atelier Nord');
    expect(text()).not.toContain('RA');
  });

  it('shows neither when one of the two calls fails', async () => {
    const bridge = new FakeBridge()
      .answer('get_company_name', 'Atelier Nord')
      .fail('get_company_logo_data_url', 'os error');
    const { text } = await open(bridge);
    expect(text()).toContain('RA');
    expect(text()).toContain('Gestion de stock');
    expect(text()).not.toContain('Atelier Nord');
  });

  it('shows the badge above a name when there is no logo, and the default title for an empty name', async () => {
    const named = await open(brandedBridge().answer('get_company_name', 'Atelier Nord'));
    expect(named.text()).toContain('RA');
    expect(named.text()).toContain('Atelier Nord');
    TestBed.resetTestingModule();
    const unnamed = await open(brandedBridge().answer('get_company_name', ''));
    expect(unnamed.text()).toContain('Gestion de stock');
  });
});

describe('LoginComponent sign-in', () => {
  const refused = [
    { name: 'empty identifier', username: '', password: 'secret' },
    { name: 'identifier of spaces', username: '   ', password: 'secret' },
    { name: 'empty password', username: 'admin', password: '' },
  ];
  for (const row of refused) {
    it(`refuses an ${row.name} without calling the back end`, async () => {
      const bridge = brandedBridge();
      const { screen } = await open(bridge);
      screen.username = row.username;
      screen.password = row.password;
      await screen.onSubmit();
      expect(screen.error()).toBe("Veuillez saisir l'identifiant et le mot de passe.");
      expect(bridge.callsOf('login')).toEqual([]);
    });
  }

  it('sends the identifier trimmed and the password as typed, then goes home', async () => {
    const bridge = brandedBridge().answer('login', { ok: true, message: null, token: 'session_1' });
    const { screen, navigate } = await open(bridge);
    screen.username = '  admin ';
    screen.password = '   ';
    await screen.onSubmit();
    expect(bridge.callsOf('login')[0].args).toEqual({ payload: { username: 'admin', password: '   ' } });
    expect(navigate).toHaveBeenCalledWith('/');
    expect(screen.loading()).toBe(false);
  });

  const failures = [
    { name: 'the back end refusal', bridge: () => brandedBridge().answer('login', { ok: false, message: 'Identifiants incorrects.', token: null }), expected: 'Identifiants incorrects.' },
    { name: 'a refusal without a message', bridge: () => brandedBridge().answer('login', { ok: false, message: null, token: null }), expected: 'Identifiants incorrects.' },
    { name: 'a failed call, hiding its text', bridge: () => brandedBridge().fail('login', 'error returned from database: (code: 5) database is locked'), expected: 'Erreur de connexion. Réessayez.' },
  ];
  for (const row of failures) {
    it(`shows ${row.name} and keeps the fields`, async () => {
      const { screen, navigate, fixture, text } = await open(row.bridge());
      screen.username = 'admin';
      screen.password = 'wrong';
      await screen.onSubmit();
      await settled(fixture);
      expect(screen.error()).toBe(row.expected);
      expect(text()).toContain(row.expected);
      expect([screen.username, screen.password]).toEqual(['admin', 'wrong']);
      expect(screen.loading()).toBe(false);
      expect(navigate).not.toHaveBeenCalled();
    });
  }
});
