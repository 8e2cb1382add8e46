import { TestBed } from '@angular/core/testing';
import {
  ActivatedRouteSnapshot,
  CanActivateFn,
  Router,
  RouterStateSnapshot,
  UrlTree,
  provideRouter,
} from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';
import { routes } from '../app.routes';
import { TIMERS, WINDOW } from './browser.tokens';
import { firstRunOnlyGuard, firstRunRedirectGuard, sessionGuard } from './guards';
import { Answer, FakeBridge, MemoryStorage, provideFakeHost } from '../../testing/fake-bridge';

const FAILS = Symbol('fails');

function answering(cmd: string, reply: Answer | typeof FAILS): FakeBridge {
  const bridge = new FakeBridge();
  return reply === FAILS ? bridge.fail(cmd, 'error returned from database: (code: 5) database is locked') : bridge.answer(cmd, reply);
}

async function runGuard(guard: CanActivateFn, bridge: FakeBridge, routePath: string) {
  const storage = new MemoryStorage();
  storage.items.set('stock_session_token', 'session_1');
  TestBed.configureTestingModule({ providers: [...provideFakeHost(bridge, storage), provideRouter([])] });
  const route = { routeConfig: { path: routePath } } as ActivatedRouteSnapshot;
  const result = await TestBed.runInInjectionContext(() => guard(route, {} as RouterStateSnapshot));
  return result instanceof UrlTree ? TestBed.inject(Router).serializeUrl(result) : result;
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('route guards', () => {
  const table = [
    { guard: 'firstRunOnlyGuard', fn: firstRunOnlyGuard, cmd: 'is_first_run', on: 'first-run', reply: true, expected: true },
    { guard: 'firstRunOnlyGuard', fn: firstRunOnlyGuard, cmd: 'is_first_run', on: 'first-run', reply: false, expected: '/login' },
    { guard: 'firstRunOnlyGuard', fn: firstRunOnlyGuard, cmd: 'is_first_run', on: 'first-run', reply: FAILS, expected: '/login' },
    { guard: 'firstRunRedirectGuard', fn: firstRunRedirectGuard, cmd: 'is_first_run', on: '', reply: true, expected: '/first-run' },
    { guard: 'firstRunRedirectGuard', fn: firstRunRedirectGuard, cmd: 'is_first_run', on: '', reply: false, expected: true },
    { guard: 'firstRunRedirectGuard', fn: firstRunRedirectGuard, cmd: 'is_first_run', on: '', reply: FAILS, expected: '/login' },
    { guard: 'firstRunRedirectGuard', fn: firstRunRedirectGuard, cmd: 'is_first_run', on: 'login', reply: true, expected: '/first-run' },
    { guard: 'firstRunRedirectGuard', fn: firstRunRedirectGuard, cmd: 'is_first_run', on: 'login', reply: false, expected: true },
    // On the sign-in route itself a failing check lets the screen open instead of looping.
    { guard: 'firstRunRedirectGuard', fn: firstRunRedirectGuard, cmd: 'is_first_run', on: 'login', reply: FAILS, expected: true },
    { guard: 'sessionGuard', fn: sessionGuard, cmd: 'check_session', on: '', reply: 1, expected: true },
    { guard: 'sessionGuard', fn: sessionGuard, cmd: 'check_session', on: '', reply: null, expected: '/login' },
    { guard: 'sessionGuard', fn: sessionGuard, cmd: 'check_session', on: '', reply: FAILS, expected: '/login' },
  ];
  for (const row of table) {
    const answer = row.reply === FAILS ? 'failure' : String(row.reply);
    it(`${row.guard} on "${row.on}" with ${answer} gives ${String(row.expected)}`, async () => {
      await expect(runGuard(row.fn, answering(row.cmd, row.reply), row.on)).resolves.toBe(row.expected);
    });
  }
});

describe('route table', () => {
  async function navigate(url: string, firstRun: Answer | typeof FAILS, session: Answer | typeof FAILS) {
    const bridge = new FakeBridge()
      .answer('get_company_name', 'Atelier Nord')
      .answer('get_company_logo_data_url', null);
    if (firstRun === FAILS) {
      // Fails for long enough to show a redirect loop, then answers: a loop would end on
      // "/first-run" instead of hanging the test.
      let calls = 0;
      bridge.answer('is_first_run', () => {
        if (++calls > 10) return true;
        throw 'bridge down';
      });
    } else {
      bridge.answer('is_first_run', firstRun);
    }
    if (session === FAILS) bridge.fail('check_session', 'bridge down');
    else bridge.answer('check_session', session);
    const storage = new MemoryStorage();
    storage.items.set('stock_session_token', 'session_1');
    TestBed.configureTestingModule({
      // A detached window and idle timers: the shell's inactivity service stays out of the way.
      providers: [
        ...provideFakeHost(bridge, storage),
        provideRouter(routes),
        { provide: WINDOW, useValue: document.createElement('div') },
        { provide: TIMERS, useValue: { setTimeout: () => 0, clearTimeout: () => undefined } },
      ],
    });
    const harness = await RouterTestingHarness.create();
    await harness.navigateByUrl(url);
    return { url: TestBed.inject(Router).url, storage, bridge, harness };
  }

  const table = [
    { name: 'first run pending sends the sign-in route to first run', url: '/login', firstRun: true, session: 1, expected: '/first-run' },
    { name: 'first run wins over a confirmed session', url: '/', firstRun: true, session: 1, expected: '/first-run' },
    { name: 'first run wins over a refused session', url: '/settings', firstRun: true, session: null, expected: '/first-run' },
    { name: 'first run wins over a failing session check', url: '/', firstRun: true, session: FAILS, expected: '/first-run' },
    { name: 'first run screen closes once an account exists', url: '/first-run', firstRun: false, session: 1, expected: '/login' },
    { name: 'sign-in screen opens while signed in', url: '/login', firstRun: false, session: 1, expected: '/login' },
    { name: 'confirmed session opens the shell', url: '/', firstRun: false, session: 1, expected: '/' },
    { name: 'refused session goes to sign-in', url: '/', firstRun: false, session: null, expected: '/login' },
    { name: 'unknown path for a signed-in user', url: '/nowhere', firstRun: false, session: 1, expected: '/' },
    { name: 'unknown path for anyone else', url: '/nowhere', firstRun: false, session: null, expected: '/login' },
    { name: 'unknown path during first run', url: '/nowhere', firstRun: true, session: null, expected: '/first-run' },
    { name: 'failing first-run check still opens sign-in', url: '/', firstRun: FAILS, session: 1, expected: '/login' },
    { name: 'failing first-run check on the sign-in route', url: '/login', firstRun: FAILS, session: 1, expected: '/login' },
  ];
  for (const row of table) {
    it(`${row.name}: ${row.url} ends on ${row.expected}`, async () => {
      const { url } = await navigate(row.url, row.firstRun, row.session);
      expect(url).toBe(row.expected);
    });
  }

  it('removes a refused token on the way to sign-in, showing the sign-in screen', async () => {
    const { storage, harness } = await navigate('/', false, null);
    expect(storage.items.has('stock_session_token')).toBe(false);
    expect(harness.routeNativeElement?.textContent).toContain('Connexion au tableau de bord');
  });

  it('asks both shell guards at each entry', async () => {
    const { bridge } = await navigate('/', false, 1);
    expect(bridge.callsOf('is_first_run')).toHaveLength(1);
    expect(bridge.callsOf('check_session')).toHaveLength(1);
  });

  it('creates the home screen with the shell, so its calls go out before any timer or frame', async () => {
    const bridge = new FakeBridge()
      .answer('get_company_name', null)
      .answer('get_company_logo_data_url', null)
      .answer('is_first_run', false)
      .answer('check_session', 1)
      .answer('dashboard_stats', { total_products: 0, products_alert: 0, recent_movements_count: 0 })
      .answer('dashboard_alerts', [])
      .answer('movements_list', []);
    TestBed.configureTestingModule({
      providers: [
        ...provideFakeHost(bridge, new MemoryStorage()),
        provideRouter(routes),
        { provide: WINDOW, useValue: document.createElement('div') },
        { provide: TIMERS, useValue: { setTimeout: () => 0, clearTimeout: () => undefined } },
      ],
    });
    await RouterTestingHarness.create();
    await TestBed.inject(Router).navigateByUrl('/');
    expect(['dashboard_stats', 'dashboard_alerts', 'movements_list'].map((cmd) => bridge.callsOf(cmd).length)).toEqual([1, 1, 1]);
  });

  it('starts the session check together with the first-run check that then decides', async () => {
    const { bridge } = await navigate('/', true, 1);
    expect(bridge.callsOf('check_session')).toHaveLength(1);
  });
});
