import { TestBed } from '@angular/core/testing';
import { HOST_BRIDGE } from './browser.tokens';
import { HostBridgeService } from './host-bridge.service';
import { FakeBridge, provideFakeHost } from '../../testing/fake-bridge';

function hostedService(bridge: FakeBridge): HostBridgeService {
  TestBed.configureTestingModule({ providers: provideFakeHost(bridge) });
  return TestBed.inject(HostBridgeService);
}

function browserOnlyService(): HostBridgeService {
  TestBed.configureTestingModule({ providers: [{ provide: HOST_BRIDGE, useValue: () => null }] });
  return TestBed.inject(HostBridgeService);
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('HostBridgeService inside the shell', () => {
  it('is hosted and passes the reply through unchanged', async () => {
    const bridge = new FakeBridge().answer('product_get', { product: { id: 4 }, stock: 2.5 });
    const service = hostedService(bridge);
    expect(service.isHosted).toBe(true);
    await expect(service.invoke('product_get', { id: 4 })).resolves.toEqual({
      product: { id: 4 },
      stock: 2.5,
    });
  });

  it('turns a failure text into an Error carrying exactly that text', async () => {
    const sentence = 'Stock insuffisant. Disponible : 3, demandé : 5.';
    const service = hostedService(new FakeBridge().fail('movement_sortie', sentence));
    const failure = await service.invoke('movement_sortie', {}).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(sentence);
  });

  it('keeps the message of a failure that already is an Error', async () => {
    const service = hostedService(
      new FakeBridge().answer('login', () => {
        throw new Error('boom');
      }),
    );
    await expect(service.invoke('login')).rejects.toThrow(/^boom$/);
  });

  it('never answers from the simulation, even for a simulated command', async () => {
    const service = hostedService(new FakeBridge());
    await expect(service.invoke('is_first_run')).rejects.toThrow('Command is_first_run not found');
  });

  it('leaves out keys holding undefined and sends an empty object without arguments', async () => {
    const bridge = new FakeBridge().answer('logout', null).answer('movement_entree', 7);
    const service = hostedService(bridge);
    await service.invoke('logout');
    await service.invoke('movement_entree', { payload: { token: 't', reference: undefined, comment: null } });
    expect(bridge.calls).toEqual([
      { cmd: 'logout', args: {} },
      { cmd: 'movement_entree', args: { payload: { token: 't', comment: null } } },
    ]);
  });

  it('navigates to the page origin followed by the path, with or without its leading slash', async () => {
    const bridge = new FakeBridge().answer('webview_navigate', null);
    const service = hostedService(bridge);
    await service.navigateTo('settings');
    await service.navigateTo('/settings');
    const expected = `${window.location.origin}/settings`;
    expect(bridge.callsOf('webview_navigate').map((c) => c.args)).toEqual([
      { url: expected },
      { url: expected },
    ]);
  });
});

describe('HostBridgeService outside the shell', () => {
  const table: { name: string; cmd: string; args?: Record<string, unknown>; expected: unknown }[] = [
    { name: 'first run pending', cmd: 'is_first_run', expected: true },
    {
      name: 'admin creation signs in',
      cmd: 'create_initial_admin',
      expected: { ok: true, message: null, token: 'sim-badge' },
    },
    { name: 'login signs in', cmd: 'login', expected: { ok: true, message: null, token: 'sim-badge' } },
    {
      name: 'password change keeps the caller token',
      cmd: 'change_password',
      args: { payload: { token: 'session_ab' } },
      expected: { ok: true, message: null, token: 'session_ab' },
    },
    {
      name: 'password change without a token',
      cmd: 'change_password',
      args: { payload: {} },
      expected: { ok: true, message: null, token: 'sim-badge' },
    },
    { name: 'session with a token', cmd: 'check_session', args: { token: 'x' }, expected: 1 },
    { name: 'session with an empty token', cmd: 'check_session', args: { token: '' }, expected: null },
    { name: 'session without a token', cmd: 'check_session', expected: null },
    {
      name: 'profile',
      cmd: 'get_admin_profile',
      expected: { username: 'admin', display_name: 'Administrateur' },
    },
    { name: 'no company name', cmd: 'get_company_name', expected: null },
    { name: 'no logo', cmd: 'get_company_logo_data_url', expected: null },
    { name: 'no product', cmd: 'product_get', args: { id: 1 }, expected: null },
    { name: 'logout answers nothing', cmd: 'logout', expected: undefined },
    { name: 'empty product list', cmd: 'products_list', expected: [] },
    { name: 'empty movement list', cmd: 'movements_list', expected: [] },
    {
      name: 'zero stats',
      cmd: 'dashboard_stats',
      expected: { total_products: 0, products_alert: 0, recent_movements_count: 0 },
    },
    { name: 'new id', cmd: 'movement_sortie', expected: 1 },
  ];

  for (const row of table) {
    it(`simulates ${row.name}`, async () => {
      const service = browserOnlyService();
      expect(service.isHosted).toBe(false);
      await expect(service.invoke(row.cmd, row.args)).resolves.toEqual(row.expected);
    });
  }

  for (const cmd of ['report_export', 'backup_create', 'backup_list', 'backup_restore', 'supplier_update']) {
    it(`refuses ${cmd}, which is not simulated`, async () => {
      await expect(browserOnlyService().invoke(cmd)).rejects.toThrow(new RegExp(`non simulée.*${cmd}$`));
    });
  }

  it('does not navigate', async () => {
    await expect(browserOnlyService().navigateTo('/settings')).resolves.toBeUndefined();
  });
});
