import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { AuthService } from './auth.service';
import { FakeBridge, MemoryStorage, provideFakeHost } from '../../testing/fake-bridge';

const KEY = 'stock_session_token';

function setUp(bridge: FakeBridge, stored?: string) {
  const storage = new MemoryStorage();
  if (stored !== undefined) storage.items.set(KEY, stored);
  TestBed.configureTestingModule({ providers: provideFakeHost(bridge, storage) });
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigateByUrl').mockResolvedValue(true);
  const auth = TestBed.inject(AuthService);
  return { auth, storage, navigate };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('AuthService token storage', () => {
  it('starts signed in from a stored token, before any call', () => {
    const { auth } = setUp(new FakeBridge(), 'session_1f');
    expect(auth.token()).toBe('session_1f');
    expect(auth.isLoggedIn()).toBe(true);
  });

  it('starts signed out when storage cannot be read', () => {
    const storage = new MemoryStorage();
    storage.getItem = () => {
      throw new Error('SecurityError');
    };
    TestBed.configureTestingModule({ providers: provideFakeHost(new FakeBridge(), storage) });
    expect(TestBed.inject(AuthService).isLoggedIn()).toBe(false);
  });

  it('writes an issued token to storage before the signal shows it', async () => {
    const bridge = new FakeBridge().answer('login', { ok: true, message: null, token: 'session_a1' });
    const { auth, storage } = setUp(bridge);
    const seenAtWrite: (string | null)[] = [];
    storage.onWrite = () => seenAtWrite.push(auth.token());

    const reply = await auth.login('admin', ' secret ');

    expect(reply).toEqual({ ok: true, message: null, token: 'session_a1' });
    expect(seenAtWrite).toEqual([null]);
    expect(storage.items.get(KEY)).toBe('session_a1');
    expect(auth.token()).toBe('session_a1');
    expect(bridge.calls).toEqual([
      { cmd: 'login', args: { payload: { username: 'admin', password: ' secret ' } } },
    ]);
  });

  const keepsEarlierToken = [
    { name: 'refused sign-in', reply: { ok: false, message: 'Identifiants incorrects.', token: null } },
    { name: 'accepted sign-in without a token', reply: { ok: true, message: null, token: null } },
    { name: 'accepted sign-in with an empty token', reply: { ok: true, message: null, token: '' } },
  ];
  for (const row of keepsEarlierToken) {
    it(`stores nothing on a ${row.name} and returns the reply`, async () => {
      const { auth, storage } = setUp(new FakeBridge().answer('login', row.reply), 'session_old');
      await expect(auth.login('a', 'b')).resolves.toEqual(row.reply);
      expect(storage.items.get(KEY)).toBe('session_old');
      expect(auth.token()).toBe('session_old');
    });
  }

  it('rejects a sign-in whose token cannot be stored, leaving the signal as it was', async () => {
    const bridge = new FakeBridge().answer('login', { ok: true, message: null, token: 'session_b2' });
    const { auth, storage } = setUp(bridge);
    storage.failWrites = true;
    await expect(auth.login('a', 'b')).rejects.toThrow('QuotaExceededError');
    expect(auth.token()).toBeNull();
  });

  it('sends the display name as null when none is given, and stores the new token', async () => {
    const bridge = new FakeBridge().answer('create_initial_admin', { ok: true, message: null, token: 'session_c' });
    const { auth, storage } = setUp(bridge);
    await auth.createInitialAdmin('admin', 'secret1');
    expect(bridge.calls[0].args).toEqual({
      payload: { username: 'admin', password: 'secret1', display_name: null },
    });
    expect(storage.items.get(KEY)).toBe('session_c');
  });
});

describe('AuthService session check', () => {
  const table = [
    { name: 'a user id keeps the token', reply: 7, expected: true, kept: true },
    { name: 'null removes the token', reply: null, expected: false, kept: false },
    { name: 'no value removes the token', reply: undefined, expected: false, kept: false },
  ];
  for (const row of table) {
    it(row.name, async () => {
      const bridge = new FakeBridge().answer('check_session', row.reply);
      const { auth, storage } = setUp(bridge, 'session_9');
      await expect(auth.checkSession()).resolves.toBe(row.expected);
      expect(bridge.calls[0].args).toEqual({ token: 'session_9' });
      expect(storage.items.has(KEY)).toBe(row.kept);
      expect(auth.isLoggedIn()).toBe(row.kept);
    });
  }

  it('keeps the token when the check fails', async () => {
    const { auth, storage } = setUp(new FakeBridge().fail('check_session', 'database locked'), 'session_9');
    await expect(auth.checkSession()).rejects.toThrow('database locked');
    expect(storage.items.get(KEY)).toBe('session_9');
  });

  it('sends no token key when none is held', async () => {
    const bridge = new FakeBridge().answer('check_session', null).answer('get_admin_profile', null);
    const { auth } = setUp(bridge);
    await auth.checkSession();
    await auth.getAdminProfile();
    expect(bridge.calls.map((c) => c.args)).toEqual([{}, {}]);
  });
});

describe('AuthService sign-out', () => {
  it('closes the session, forgets the token, then goes to the sign-in screen', async () => {
    const bridge = new FakeBridge().answer('logout', null);
    const { auth, storage, navigate } = setUp(bridge, 'session_d');
    await auth.logout();
    expect(bridge.calls).toEqual([{ cmd: 'logout', args: { token: 'session_d' } }]);
    expect(storage.items.has(KEY)).toBe(false);
    expect(auth.isLoggedIn()).toBe(false);
    expect(navigate).toHaveBeenCalledWith('/login');
  });

  it('without a token sends an empty argument object and still navigates', async () => {
    const bridge = new FakeBridge().answer('logout', null);
    const { auth, navigate } = setUp(bridge);
    await auth.logout();
    expect(bridge.calls).toEqual([{ cmd: 'logout', args: {} }]);
    expect(navigate).toHaveBeenCalledWith('/login');
  });

  it('keeps the token and the screen when the command fails', async () => {
    const { auth, storage, navigate } = setUp(new FakeBridge().fail('logout', 'bridge gone'), 'session_d');
    await expect(auth.logout()).rejects.toThrow('bridge gone');
    expect(storage.items.get(KEY)).toBe('session_d');
    expect(navigate).not.toHaveBeenCalled();
  });
});

describe('AuthService account changes', () => {
  it('refuses profile and password changes without a session, sending nothing', async () => {
    const bridge = new FakeBridge();
    const { auth } = setUp(bridge);
    await expect(auth.changePassword('old', 'newer1')).rejects.toThrow(/^Session requise\.$/);
    await expect(auth.updateAdminProfile({ username: 'x' })).rejects.toThrow(/^Session requise\.$/);
    expect(bridge.calls).toEqual([]);
  });

  const profileTable = [
    { name: 'blank name and null display name', changes: { username: '   ', display_name: null }, payload: { token: 'session_e', display_name: null } },
    { name: 'nothing given', changes: {}, payload: { token: 'session_e' } },
    { name: 'name trimmed, empty display name kept', changes: { username: ' bob ', display_name: '' }, payload: { token: 'session_e', username: 'bob', display_name: '' } },
  ];
  for (const row of profileTable) {
    it(`builds the profile payload: ${row.name}`, async () => {
      const bridge = new FakeBridge().answer('update_admin_profile', null);
      const { auth } = setUp(bridge, 'session_e');
      await auth.updateAdminProfile(row.changes);
      expect(bridge.calls[0].args).toEqual({ payload: row.payload });
    });
  }

  it('returns the password change reply unchanged and keeps the token', async () => {
    const reply = { ok: true, message: null, token: 'session_other' };
    const bridge = new FakeBridge().answer('change_password', reply);
    const { auth } = setUp(bridge, 'session_f');
    await expect(auth.changePassword('old', 'newer1')).resolves.toEqual(reply);
    expect(bridge.calls[0].args).toEqual({
      payload: { token: 'session_f', current_password: 'old', new_password: 'newer1' },
    });
    expect(auth.token()).toBe('session_f');
  });

  it('relays branding changes to subscribers', () => {
    const { auth } = setUp(new FakeBridge());
    let events = 0;
    auth.brandingChanged$.subscribe(() => events++);
    auth.notifyBrandingChanged();
    auth.notifyBrandingChanged();
    expect(events).toBe(2);
  });
});
