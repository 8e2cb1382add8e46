import { Component, ElementRef, computed, effect, input, model, signal, viewChild } from '@angular/core';
import { Calendar, ChevronLeft, ChevronRight, LucideAngularModule } from 'lucide-angular';
import {
  DATE_PATTERN_TEXT,
  MONTH_NAMES,
  WEEKDAY_SHORT,
  calendarWeeks,
  dateParts,
  dayFirstText,
  localDate,
  readTypedDate,
  withSlashes,
} from './calendar-date';

/**
 * A date field of the page's own, French whatever the system's locale: typed and shown day first
 * (jj/mm/aaaa), with a calendar of French months and days, Monday first. Its value is the
 * year-month-day text of the date, or empty while the field holds none (a date not yet whole
 * included, as the web view's own date input reads). The web view's date input follows the
 * system's locale (month first under English) and its calendar is GTK's, whose names need the
 * system's French locale data.
 */
@Component({
  selector: 'app-date-field',
  imports: [LucideAngularModule],
  host: { '(document:mousedown)': 'closeOnOutsideClick($event)' },
  template: `
    <span class="date-field relative block">
      <input #field type="text" inputmode="numeric" autocomplete="off" maxlength="10" [placeholder]="pattern"
             [attr.name]="name()" [attr.aria-label]="label()" [attr.aria-invalid]="invalid() || null"
             [class]="inputClass()" [class.pr-8]="!compact()" [class.date-invalid]="invalid()"
             (input)="typed($event)" (blur)="settle()" (keydown.escape)="closeCalendar()"
             (mousedown)="compact() && !calendarOpen() && toggleCalendar()" />
      @if (!compact()) {
        <button type="button" data-date-calendar tabindex="-1" aria-label="Choisir dans le calendrier"
                class="absolute inset-y-0 right-0 flex items-center px-2 text-gray-400 hover:text-gray-700"
                (click)="toggleCalendar()">
          <lucide-icon [img]="CalendarIcon" [size]="14" />
        </button>
      }
      @if (calendarOpen()) {
        <div data-date-panel role="dialog" aria-label="Calendrier" (keydown.escape)="closeCalendar()"
             class="absolute top-full left-0 z-50 mt-1 w-64 rounded-md border border-gray-200 bg-white p-2 text-sm text-gray-800 shadow-lg">
          <div class="mb-1 flex items-center justify-between">
            <button type="button" data-date-previous aria-label="Mois précédent" (click)="moveMonth(-1)"
                    class="rounded p-1 text-gray-600 hover:bg-gray-100"><lucide-icon [img]="PreviousIcon" [size]="14" /></button>
            <span data-date-month class="font-medium">{{ monthTitle() }}</span>
            <button type="button" data-date-next aria-label="Mois suivant" (click)="moveMonth(1)"
                    class="rounded p-1 text-gray-600 hover:bg-gray-100"><lucide-icon [img]="NextIcon" [size]="14" /></button>
          </div>
          <div class="grid grid-cols-7 text-center text-xs text-gray-500" data-date-weekdays>
            @for (name of weekdays; track name) {
              <span class="py-1">{{ name }}</span>
            }
          </div>
          @for (week of weeks(); track $index) {
            <div class="grid grid-cols-7 text-center">
              @for (day of week; track day.iso) {
                <button type="button" [attr.data-date]="day.iso" [attr.aria-label]="day.label"
                        [attr.aria-current]="day.iso === today() ? 'date' : null" [attr.aria-pressed]="day.iso === value()"
                        (click)="choose(day.iso)" class="m-px rounded py-1 tabular-nums"
                        [class]="day.iso === value() ? 'bg-blue-600 text-white'
                                 : (day.inMonth ? 'hover:bg-gray-100' : 'text-gray-300 hover:bg-gray-100')
                                   + (day.iso === today() ? ' font-semibold ring-1 ring-blue-400' : '')">{{ day.day }}</button>
              }
            </div>
          }
        </div>
      }
    </span>
  `,
})
export class DateFieldComponent {
  readonly value = model('');
  readonly name = input<string | null>(null);
  readonly label = input<string | null>(null);
  readonly inputClass = input('form-input');
  /** A field too narrow for the calendar's button: a click into it opens the calendar. */
  readonly compact = input(false);

  readonly pattern = DATE_PATTERN_TEXT;
  readonly weekdays = WEEKDAY_SHORT;
  readonly CalendarIcon = Calendar;
  readonly PreviousIcon = ChevronLeft;
  readonly NextIcon = ChevronRight;

  /** A text that is not (yet) a date, once the user has left the field. */
  readonly invalid = signal(false);
  readonly calendarOpen = signal(false);
  /** The month the calendar shows, as year and month (1 to 12). */
  readonly shownMonth = signal({ year: 2000, month: 1 });
  readonly today = signal(localDate(new Date()));
  readonly weeks = computed(() => calendarWeeks(this.shownMonth().year, this.shownMonth().month));
  readonly monthTitle = computed(() => `${MONTH_NAMES[this.shownMonth().month - 1]} ${this.shownMonth().year}`);

  private readonly field = viewChild.required<ElementRef<HTMLInputElement>>('field');
  // The value this field last gave: only a value set from outside rewrites the text, so that a
  // date being typed (empty until whole) keeps what is typed.
  private given: string | null = null;

  constructor() {
    effect(() => {
      const value = this.value();
      if (value === this.given) return;
      this.given = null;
      this.field().nativeElement.value = dayFirstText(value);
      this.invalid.set(false);
    });
  }

  typed(event: Event): void {
    const field = event.target as HTMLInputElement;
    const kind = (event as InputEvent).inputType ?? 'insertText';
    // Slashes go in only while typing at the end, so a caret moved back into the text stays put.
    if (kind.startsWith('insert') && field.selectionStart === field.value.length) {
      const shaped = withSlashes(field.value);
      if (shaped !== field.value) field.value = shaped;
    }
    this.invalid.set(false);
    const read = readTypedDate(field.value);
    this.give(read.kind === 'date' ? read.iso : '');
  }

  /** On leaving: a whole date is written day first; anything else that is not empty is marked. */
  settle(): void {
    const field = this.field().nativeElement;
    const read = readTypedDate(field.value);
    if (read.kind === 'date') field.value = dayFirstText(read.iso);
    this.invalid.set(read.kind === 'incomplete');
  }

  toggleCalendar(): void {
    if (this.calendarOpen()) {
      this.closeCalendar();
      return;
    }
    const today = localDate(new Date());
    this.today.set(today);
    const shown = dateParts(this.value()) ?? dateParts(today);
    if (shown) this.shownMonth.set({ year: shown.year, month: shown.month });
    this.calendarOpen.set(true);
  }

  closeCalendar(): void {
    this.calendarOpen.set(false);
  }

  moveMonth(step: number): void {
    const { year, month } = this.shownMonth();
    const index = year * 12 + (month - 1) + step;
    this.shownMonth.set({ year: Math.floor(index / 12), month: (index % 12) + 1 });
  }

  choose(iso: string): void {
    const field = this.field().nativeElement;
    field.value = dayFirstText(iso);
    this.invalid.set(false);
    this.give(iso);
    this.closeCalendar();
    field.focus();
  }

  closeOnOutsideClick(event: MouseEvent): void {
    if (!this.calendarOpen()) return;
    const within = (this.field().nativeElement.parentElement as HTMLElement).contains(event.target as Node);
    if (!within) this.closeCalendar();
  }

  private give(value: string): void {
    if (value === this.value()) return;
    this.given = value;
    this.value.set(value);
  }
}
