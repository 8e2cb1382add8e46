import { Component, ElementRef, effect, input, model, viewChild } from '@angular/core';

/** Shown over a date field whose value is empty. */
export const EMPTY_DATE_TEXT = 'Aucune date';

/**
 * A date field (year-month-day text, empty for none) that looks empty when it is: the web view
 * draws an empty date input with today's date in normal text, which reads as a date that is set.
 * While the value is empty and the field has no focus, the drawn date is hidden and a muted
 * placeholder shows; while it has the focus, what is typed shows muted until the date is whole.
 */
@Component({
  selector: 'app-date-field',
  template: `
    <span class="date-field relative block">
      <input #field type="date" [attr.name]="name()" [attr.aria-label]="label()" [class]="inputClass()"
             [class.date-empty]="value() === ''" (input)="take(field.value)" (change)="take(field.value)" />
      @if (value() === '') {
        <span aria-hidden="true" data-date-placeholder class="date-placeholder" [class]="compact() ? 'pl-2' : 'pl-3'">{{ emptyText }}</span>
      }
    </span>
  `,
})
export class DateFieldComponent {
  readonly value = model('');
  readonly name = input<string | null>(null);
  readonly label = input<string | null>(null);
  readonly inputClass = input('form-input');
  // Matches the input's own left padding, so the placeholder stands where the date is drawn.
  readonly compact = input(false);
  readonly emptyText = EMPTY_DATE_TEXT;

  private readonly field = viewChild.required<ElementRef<HTMLInputElement>>('field');

  constructor() {
    // The field is written only when the value differs from what it holds: a half-typed date
    // reads as empty, and writing the empty text back would wipe the parts already typed.
    effect(() => {
      const input = this.field().nativeElement;
      const value = this.value();
      if (input.value !== value) input.value = value;
    });
  }

  take(text: string): void {
    if (text !== this.value()) this.value.set(text);
  }
}
