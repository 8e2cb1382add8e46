import { Injector, runInInjectionContext } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Toast } from './toast';

function newToast(): Toast {
  return runInInjectionContext(TestBed.inject(Injector), () => new Toast());
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('Toast', () => {
  it('shows at once with the kind given, "info" by default, and clears after 4000 ms', () => {
    const toast = newToast();
    toast.show('Enregistré', 'success');
    expect([toast.message(), toast.messageKind()]).toEqual(['Enregistré', 'success']);
    toast.show('Note');
    expect(toast.messageKind()).toBe('info');
    vi.advanceTimersByTime(3999);
    expect(toast.message()).toBe('Note');
    vi.advanceTimersByTime(1);
    expect(toast.message()).toBeNull();
  });

  it('lets a second text outlive the first one timer', () => {
    const toast = newToast();
    toast.show('Premier', 'error');
    vi.advanceTimersByTime(3000);
    toast.show('Second', 'warning');
    vi.advanceTimersByTime(1000);
    expect(toast.message()).toBe('Second');
    vi.advanceTimersByTime(3000);
    expect(toast.message()).toBeNull();
  });

  it('clears the same text shown twice 4000 ms after its first showing', () => {
    const toast = newToast();
    toast.show('Même');
    vi.advanceTimersByTime(2000);
    toast.show('Même');
    vi.advanceTimersByTime(2000);
    expect(toast.message()).toBeNull();
  });
});
