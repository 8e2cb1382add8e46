import { TestBed } from '@angular/core/testing';
import { AuthService } from './auth.service';
import { WINDOW } from './browser.tokens';
import { IdleService } from './idle.service';
import { FakeBridge, MemoryStorage, provideFakeHost } from '../../testing/fake-bridge';

const KEY = 'stock_idle_timeout_minutes';
const MINUTE = 60_000;

/** A stand-in window: a detached element tree, so events can be stopped inside it. */
function setUp(options: { stored?: string; signedIn?: boolean; storage?: MemoryStorage } = {}) {
  const storage = options.storage ?? new MemoryStorage();
  if (options.stored !== undefined) storage.items.set(KEY, options.stored);
  if (options.signedIn ?? true) storage.items.set('stock_session_token', 'session_1');
  const win = document.createElement('div');
  const field = document.createElement('input');
  win.appendChild(field);
  TestBed.configureTestingModule({
    providers: [...provideFakeHost(new FakeBridge(), storage), { provide: WINDOW, useValue: win }],
  });
  const logout = vi.spyOn(TestBed.inject(AuthService), 'logout').mockResolvedValue();
  const idle = TestBed.inject(IdleService);
  return { idle, storage, logout, win, field };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('IdleService time-out', () => {
  const stored = [
    { name: 'nothing stored', stored: undefined, expected: 20 },
    { name: 'empty text', stored: '', expected: 20 },
    { name: '0.4 rounds up to the lower bound', stored: '0.4', expected: 1 },
    { name: '480.6 is bounded', stored: '480.6', expected: 480 },
    { name: 'a half rounds up', stored: '2.5', expected: 3 },
    { name: 'whole number', stored: '45', expected: 45 },
    { name: 'negative', stored: '-5', expected: 20 },
    { name: 'zero', stored: '0', expected: 20 },
    { name: 'not a number', stored: 'abc', expected: 20 },
    { name: 'infinite', stored: 'Infinity', expected: 20 },
  ];
  for (const row of stored) {
    it(`reads ${row.name} as ${row.expected} minutes`, () => {
      expect(setUp({ stored: row.stored }).idle.getTimeoutMinutes()).toBe(row.expected);
    });
  }

  it('falls back to 20 minutes when storage cannot be read', () => {
    const storage = new MemoryStorage();
    storage.getItem = () => {
      throw new Error('SecurityError');
    };
    expect(setUp({ storage }).idle.getTimeoutMinutes()).toBe(20);
  });

  const updates = [
    { name: '0 gives the default, not the bound', value: 0, expected: 20 },
    { name: '0.4 gives 1', value: 0.4, expected: 1 },
    { name: '1000 gives 480', value: 1000, expected: 480 },
    { name: 'a missing value gives 20', value: undefined, expected: 20 },
    { name: 'null gives 20', value: null, expected: 20 },
    { name: 'NaN gives 20', value: Number.NaN, expected: 20 },
    { name: 'a negative number gives 20', value: -3, expected: 20 },
    { name: '2.5 gives 3', value: 2.5, expected: 3 },
  ];
  for (const row of updates) {
    it(`normalises an update: ${row.name}, and stores it`, () => {
      const { idle, storage } = setUp();
      idle.updateTimeoutMinutes(row.value);
      expect(idle.getTimeoutMinutes()).toBe(row.expected);
      expect(storage.items.get(KEY)).toBe(String(row.expected));
    });
  }

  it('applies an update that cannot be stored', () => {
    const { idle, storage, logout } = setUp();
    storage.failWrites = true;
    idle.updateTimeoutMinutes(2);
    expect(idle.getTimeoutMinutes()).toBe(2);
    vi.advanceTimersByTime(2 * MINUTE);
    expect(logout).toHaveBeenCalledTimes(1);
  });
});

describe('IdleService timer', () => {
  it('signs out once the period passes without activity', () => {
    const { logout } = setUp({ stored: '1' });
    vi.advanceTimersByTime(MINUTE - 1);
    expect(logout).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(logout).toHaveBeenCalledTimes(1);
  });

  it('restarts the period at each activity event', () => {
    const { logout, win } = setUp({ stored: '1' });
    for (const type of ['mousemove', 'click', 'scroll', 'keydown']) {
      vi.advanceTimersByTime(MINUTE - 1000);
      win.dispatchEvent(new Event(type));
    }
    vi.advanceTimersByTime(MINUTE - 1);
    expect(logout).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(logout).toHaveBeenCalledTimes(1);
  });

  it('counts a key press that a field stops from spreading', () => {
    const { logout, field } = setUp({ stored: '1' });
    field.addEventListener('keydown', (event) => event.stopPropagation());
    vi.advanceTimersByTime(MINUTE - 1000);
    field.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }));
    vi.advanceTimersByTime(MINUTE - 1);
    expect(logout).not.toHaveBeenCalled();
  });

  it('restarts with the new length at once when the time-out changes', () => {
    const { idle, logout } = setUp({ stored: '10' });
    vi.advanceTimersByTime(5 * MINUTE);
    idle.updateTimeoutMinutes(1);
    vi.advanceTimersByTime(MINUTE);
    expect(logout).toHaveBeenCalledTimes(1);
  });

  it('does nothing at expiry without a session, and does not restart by itself', () => {
    const { logout, win } = setUp({ stored: '1', signedIn: false });
    vi.advanceTimersByTime(10 * MINUTE);
    expect(logout).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
    win.dispatchEvent(new Event('click'));
    expect(vi.getTimerCount()).toBe(1);
  });
});
