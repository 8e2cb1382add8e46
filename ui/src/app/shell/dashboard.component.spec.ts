import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { AuthService } from '../core/auth.service';
import { TIMERS, WINDOW } from '../core/browser.tokens';
import { DashboardComponent } from './dashboard.component';
import { FakeBridge, MemoryStorage, provideFakeHost, settled } from '../../testing/fake-bridge';
import { eventually } from '../../testing/waiting';

async function open(bridge: FakeBridge) {
  const storage = new MemoryStorage();
  storage.items.set('stock_session_token', 'session_1');
  TestBed.configureTestingModule({
    providers: [
      ...provideFakeHost(bridge, storage),
      provideRouter([]),
      { provide: WINDOW, useValue: document.createElement('div') },
      { provide: TIMERS, useValue: { setTimeout: () => 0, clearTimeout: () => undefined } },
    ],
  });
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigateByUrl').mockResolvedValue(true);
  const fixture = TestBed.createComponent(DashboardComponent);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  const header = () => ({
    badge: element.querySelector('header [data-badge]')?.textContent?.trim() ?? null,
    logo: element.querySelector('header img')?.getAttribute('src') ?? null,
    title: element.querySelector('h1')?.textContent?.trim(),
  });
  return { fixture, header, navigate, storage, element };
}

function branding(name: unknown, logo: unknown = null): FakeBridge {
  return new FakeBridge().answer('get_company_name', name).answer('get_company_logo_data_url', logo);
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('DashboardComponent header', () => {
  const table = [
    { name: 'a two-word name', bridge: () => branding('atelier nord'), expected: { badge: 'AT', logo: null, title: 'atelier nord' } },
    { name: 'a one-letter name', bridge: () => branding('Z'), expected: { badge: 'Z', logo: null, title: 'Z' } },
    { name: 'no name', bridge: () => branding(null), expected: { badge: 'TO', logo: null, title: 'Gestion de stock' } },
    { name: 'an empty name', bridge: () => branding(''), expected: { badge: 'TO', logo: null, title: 'Gestion de stock' } },
    { name: 'a logo', bridge: () => branding('Atelier', 'data:image/png;base64,AA=='), expected: { badge: null, logo: 'data:image/png;base64,AA==', title: 'Atelier' } },
    { name: 'a failing logo call', bridge: () => branding('Atelier').fail('get_company_logo_data_url', 'os error 2'), expected: { badge: 'TO', logo: null, title: 'Gestion de stock' } },
  ];
  for (const row of table) {
    it(`shows ${row.name}`, async () => {
      const { header } = await open(row.bridge());
      expect(header()).toEqual(row.expected);
    });
  }

  it('reloads the branding when the settings announce a change', async () => {
    let name = 'Avant';
    const bridge = new FakeBridge().answer('get_company_name', () => name).answer('get_company_logo_data_url', null);
    const { fixture, header } = await open(bridge);
    name = 'Après';
    TestBed.inject(AuthService).notifyBrandingChanged();
    await settled(fixture);
    expect(header().title).toBe('Après');
  });

  it('stops following branding changes once destroyed', async () => {
    const bridge = branding('Atelier');
    const { fixture } = await open(bridge);
    fixture.destroy();
    TestBed.inject(AuthService).notifyBrandingChanged();
    expect(bridge.callsOf('get_company_name')).toHaveLength(1);
  });

  it('signs out from its button', async () => {
    const bridge = branding('Atelier').answer('logout', null);
    const { element, navigate, storage } = await open(bridge);
    const button = Array.from(element.querySelectorAll('button')).find((b) => b.textContent?.includes('Déconnexion'));
    button?.click();
    await eventually(() => expect(navigate).toHaveBeenCalledWith('/login'));
    expect(bridge.callsOf('logout')[0].args).toEqual({ token: 'session_1' });
    expect(storage.items.has('stock_session_token')).toBe(false);
  });
});
