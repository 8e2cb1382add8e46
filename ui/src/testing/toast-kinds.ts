import { expect, it } from 'vitest';
import { Signal } from '@angular/core';
import { ToastKind } from '../app/core/toast';
import { settled } from './fake-bridge';

interface ToastScreen {
  message: Signal<string | null>;
  messageKind: Signal<ToastKind>;
  showToast(text: string, kind?: ToastKind): void;
}

interface Opened {
  fixture: { whenStable(): Promise<unknown> };
  screen: ToastScreen;
  element: HTMLElement;
}

/** One case per kind, "info" when none is given: the screen's toast card shows the kind and its title. */
export function itShowsToastKinds(titles: Record<ToastKind, string>, open: () => Promise<Opened>): void {
  const rows: { name: string; kind: ToastKind | undefined; shown: ToastKind }[] = [
    { name: 'no kind is info', kind: undefined, shown: 'info' },
    { name: 'success', kind: 'success', shown: 'success' },
    { name: 'error', kind: 'error', shown: 'error' },
    { name: 'warning', kind: 'warning', shown: 'warning' },
  ];
  for (const row of rows) {
    it(`shows a toast of kind ${row.name} with its title`, async () => {
      const { fixture, screen, element } = await open();
      screen.showToast('Texte', row.kind);
      await settled(fixture);
      expect([screen.message(), screen.messageKind()]).toEqual(['Texte', row.shown]);
      const card = element.querySelector('[data-toast]');
      expect(card?.getAttribute('data-kind')).toBe(row.shown);
      expect(card?.textContent).toContain(titles[row.shown]);
    });
  }
}
