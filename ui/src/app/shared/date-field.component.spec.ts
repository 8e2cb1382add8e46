import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { settled } from '../../testing/fake-bridge';
import { DateFieldComponent } from './date-field.component';

@Component({
  imports: [DateFieldComponent],
  template: `<app-date-field name="day" label="Date" [(value)]="day" />`,
})
class Host {
  readonly day = signal('');
}

@Component({
  imports: [DateFieldComponent],
  template: `<app-date-field name="day" [compact]="true" [(value)]="day" />`,
})
class CompactHost {
  readonly day = signal('2026-12-18');
}

async function open(initial = '') {
  const fixture = TestBed.createComponent(Host);
  fixture.componentInstance.day.set(initial);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  const field = element.querySelector('input[name=day]') as HTMLInputElement;
  const type = async (text: string, inputType = 'insertText') => {
    field.value = text;
    field.setSelectionRange(text.length, text.length);
    field.dispatchEvent(new InputEvent('input', { inputType }));
    await settled(fixture);
  };
  const leave = async () => {
    field.dispatchEvent(new Event('blur'));
    await settled(fixture);
  };
  const panel = () => element.querySelector('[data-date-panel]');
  return { fixture, host: fixture.componentInstance, element, field, type, leave, panel };
}

describe('DateFieldComponent', () => {
  it('is a text field that shows what to type, day first', async () => {
    const { field } = await open();
    expect([field.type, field.placeholder, field.value, field.getAttribute('aria-label')]).toEqual(['text', 'jj/mm/aaaa', '', 'Date']);
  });

  it('shows a date set from outside day first, and follows its changes', async () => {
    const { fixture, host, field } = await open('2026-12-18');
    expect(field.value).toBe('18/12/2026');
    host.day.set('2027-01-05');
    await settled(fixture);
    expect(field.value).toBe('05/01/2027');
    host.day.set('');
    await settled(fixture);
    expect(field.value).toBe('');
  });

  const typing = [
    { name: 'as digits only, the slashes put in', keys: '18122026', shown: '18/12/2026', value: '2026-12-18', left: '18/12/2026' },
    { name: 'with slashes of its own', keys: '1/2/2026', shown: '1/2/2026', value: '2026-02-01', left: '01/02/2026' },
  ];
  for (const row of typing) {
    it(`takes a date typed ${row.name} key by key, empty until it is whole`, async () => {
      const { host, field, type, leave } = await open();
      const values: string[] = [];
      for (const key of row.keys) {
        await type(field.value + key);
        values.push(host.day());
      }
      expect(field.value).toBe(row.shown);
      expect(values).toEqual([...Array(row.keys.length - 1).fill(''), row.value]);
      await leave();
      expect(field.value).toBe(row.left);
    });
  }

  it('empties the value while a date is edited, marks a text left unfinished, and empties on a cleared field', async () => {
    const { host, field, type, leave } = await open('2026-12-18');
    await type('18/12/202', 'deleteContentBackward');
    expect([host.day(), field.value]).toEqual(['', '18/12/202']);
    await leave();
    expect([field.getAttribute('aria-invalid'), field.classList.contains('date-invalid')]).toEqual(['true', true]);
    await type('31/04/2026');
    await leave();
    expect([host.day(), field.getAttribute('aria-invalid')]).toEqual(['', 'true']);
    await type('', 'deleteContentBackward');
    await leave();
    expect([host.day(), field.getAttribute('aria-invalid')]).toEqual(['', null]);
  });

  it('puts no slash in while typing inside the text', async () => {
    const { field } = await open();
    field.value = '1812';
    field.setSelectionRange(1, 1);
    field.dispatchEvent(new InputEvent('input', { inputType: 'insertText' }));
    expect(field.value).toBe('1812');
  });

  it('opens a French calendar, Monday first, on the month of its date, and takes the day chosen', async () => {
    const { fixture, host, element, field, panel } = await open('2026-12-18');
    (element.querySelector('[data-date-calendar]') as HTMLButtonElement).click();
    await settled(fixture);
    expect(element.querySelector('[data-date-month]')?.textContent?.trim()).toBe('décembre 2026');
    const weekdays = Array.from(element.querySelectorAll('[data-date-weekdays] span')).map((d) => d.textContent?.trim());
    expect(weekdays).toEqual(['lu', 'ma', 'me', 'je', 've', 'sa', 'di']);
    const chosen = element.querySelector('[data-date="2026-12-18"]') as HTMLButtonElement;
    expect([chosen.getAttribute('aria-pressed'), chosen.getAttribute('aria-label')]).toEqual(['true', 'vendredi 18 décembre 2026']);

    (element.querySelector('[data-date-next]') as HTMLButtonElement).click();
    await settled(fixture);
    expect(element.querySelector('[data-date-month]')?.textContent?.trim()).toBe('janvier 2027');
    (element.querySelector('[data-date="2027-01-04"]') as HTMLButtonElement).click();
    await settled(fixture);
    expect([host.day(), field.value, panel()]).toEqual(['2027-01-04', '04/01/2027', null]);
  });

  it('has no calendar button when compact: a click into the field opens the calendar', async () => {
    const fixture = TestBed.createComponent(CompactHost);
    await settled(fixture);
    const element = fixture.nativeElement as HTMLElement;
    expect(element.querySelector('[data-date-calendar]')).toBeNull();
    element.querySelector('input')?.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await settled(fixture);
    expect(element.querySelector('[data-date-panel]')).not.toBeNull();
  });

  it('opens on the current month without a date, marking today, and closes on Escape or a click elsewhere', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 10, 23, 30));  // late in the evening, local time
    try {
      const { fixture, element, field, panel } = await open();
      const calendar = element.querySelector('[data-date-calendar]') as HTMLButtonElement;
      calendar.click();
      await settled(fixture);
      expect(element.querySelector('[data-date-month]')?.textContent?.trim()).toBe('mars 2025');
      expect(element.querySelector('[aria-current=date]')?.getAttribute('data-date')).toBe('2025-03-10');
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      await settled(fixture);
      expect(panel()).toBeNull();
      calendar.click();
      await settled(fixture);
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      await settled(fixture);
      expect(panel()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
