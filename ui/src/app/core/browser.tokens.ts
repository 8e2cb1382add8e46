import { InjectionToken, inject } from '@angular/core';

/** The desktop shell's bridge object, placed on the window before the page's scripts run. */
export interface HostBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
}

declare global {
  interface Window {
    __TOVALIN_INTERNALS__?: HostBridge;
  }
}

/** The page's window, or null where there is none. */
export const WINDOW = new InjectionToken<Window | null>('WINDOW', {
  providedIn: 'root',
  factory: () => (typeof window === 'undefined' ? null : window),
});

/**
 * Finds the shell's bridge object at the moment of the call, or null outside the shell.
 * A locator rather than the object itself: the shell may place it on the window after start-up.
 */
export const HOST_BRIDGE = new InjectionToken<() => HostBridge | null>('HOST_BRIDGE', {
  providedIn: 'root',
  factory: () => {
    const win = inject(WINDOW);
    return () => win?.__TOVALIN_INTERNALS__ ?? null;
  },
});

/** The storage calls the services make; every call may throw, as the web view's own may. */
export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** The web view's local storage, reached at each call so that a refused storage fails that call only. */
export const LOCAL_STORAGE = new InjectionToken<KeyValueStorage>('LOCAL_STORAGE', {
  providedIn: 'root',
  factory: () => {
    const win = inject(WINDOW);
    const storage = (): Storage => {
      if (!win) throw new Error('No local storage outside a window.');
      return win.localStorage;
    };
    return {
      getItem: (key) => storage().getItem(key),
      setItem: (key, value) => storage().setItem(key, value),
      removeItem: (key) => storage().removeItem(key),
    };
  },
});

export type TimerHandle = ReturnType<typeof setTimeout>;

export interface Timers {
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

/** One-shot timers, looked up at each call so that fake clocks installed by tests take effect. */
export const TIMERS = new InjectionToken<Timers>('TIMERS', {
  providedIn: 'root',
  factory: () => ({
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle),
  }),
});

/** The page's blocking confirmation box: true for OK, false for Cancel. */
export const CONFIRM = new InjectionToken<(question: string) => boolean>('CONFIRM', {
  providedIn: 'root',
  factory: () => {
    const win = inject(WINDOW);
    return (question) => win?.confirm(question) ?? false;
  },
});
