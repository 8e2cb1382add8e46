import { ChangeDetectorRef, Component, computed, inject, input, output, signal } from '@angular/core';
import { NgTemplateOutlet } from '@angular/common';
import { FormsModule } from '@angular/forms';
import { LucideAngularModule, LucideIconData, Search } from 'lucide-angular';
import { ToastKind } from '../../core/toast';

/** What a card uses of a category, location, supplier or beneficiary. */
export interface ReferenceRow {
  id: number;
  code: string;
  name: string;
  is_active: number;
  type?: string | null;
}

export interface ReferenceFields {
  code: string;
  name: string;
  type?: string;
}

/** An update as the card sends it: the id, and only the fields that change. */
export interface ReferenceChanges {
  id: number;
  code?: string;
  name?: string;
  type?: string;
  is_active?: number;
}

export interface ReferenceToasts {
  added: string;
  addFailed: string;
  saved: string;
  saveFailed: string;
  deactivated: string;
  reactivated: string;
  toggleFailed: string;
}

/** Everything by which the four reference cards differ: texts, layout and their two calls. */
export interface ReferenceCardConfig {
  key: string;
  title: string;
  description: string;
  icon: LucideIconData;
  countWord: string;
  codePlaceholder: string;
  namePlaceholder: string;
  searchPlaceholder: string;
  emptyLine: string;
  /** Locations only: the type select in the add and edit rows, the pill, and search on the type. */
  withType: boolean;
  layout: { card: string; addRow: string; codeInput: string; nameInput: string; listBox: string };
  toasts: ReferenceToasts;
  create(fields: ReferenceFields): Promise<unknown>;
  update(changes: ReferenceChanges): Promise<unknown>;
}

export interface ToastRequest {
  text: string;
  kind: ToastKind;
}

export const LOCATION_TYPES = [
  { value: 'depot', label: 'Dépôt' },
  { value: 'bureau', label: 'Bureau' },
  { value: 'service', label: 'Service' },
  { value: 'emplacement', label: 'Emplacement' },
] as const;

const DEFAULT_LOCATION_TYPE = 'depot';

/**
 * The rows a card shows for its search text: all of them for an empty search, else those whose
 * code or name (and, with `matchType`, type) contains it, ignoring case but not accents.
 */
export function filterReferenceRows<T extends ReferenceRow>(rows: readonly T[], search: string, matchType: boolean): T[] {
  const needle = search.toLowerCase().trim();
  if (needle === '') return [...rows];
  return rows.filter(
    (row) =>
      row.code.toLowerCase().includes(needle) ||
      row.name.toLowerCase().includes(needle) ||
      (matchType && (row.type ?? '').toLowerCase().includes(needle)),
  );
}

/**
 * One reference list of the settings screen: count, add row, search, edit in place, switch off and
 * on. Rows are never deleted. After each change the screen reads every list again (`changed`).
 * The card's own failures show its fixed texts, never the back end's.
 */
@Component({
  selector: 'app-reference-card',
  imports: [FormsModule, LucideAngularModule, NgTemplateOutlet],
  templateUrl: './reference-card.component.html',
})
export class ReferenceCardComponent {
  readonly config = input.required<ReferenceCardConfig>();
  readonly rows = input<readonly ReferenceRow[]>([]);
  readonly loading = input(false);
  readonly toast = output<ToastRequest>();
  // The add row's fields are plain: without a zone, emptying them after a reply needs a refresh.
  private readonly changeDetector = inject(ChangeDetectorRef);
  readonly changed = output<void>();

  readonly locationTypes = LOCATION_TYPES;
  readonly SearchIcon = Search;

  newCode = '';
  newName = '';
  newType: string = DEFAULT_LOCATION_TYPE;
  readonly search = signal('');
  readonly filteredRows = computed(() =>
    filterReferenceRows(this.rows(), this.search(), this.config().withType),
  );

  readonly editingId = signal<number | null>(null);
  readonly editCode = signal('');
  readonly editName = signal('');
  readonly editType = signal<string>(DEFAULT_LOCATION_TYPE);

  async add(): Promise<void> {
    const config = this.config();
    const code = this.newCode.trim();
    const name = this.newName.trim();
    if (code === '' || name === '') return;
    try {
      await config.create(config.withType ? { code, name, type: this.newType } : { code, name });
    } catch {
      this.notify(config.toasts.addFailed, 'error');
      return;
    }
    this.newCode = '';
    this.newName = '';
    this.changeDetector.markForCheck();
    this.notify(config.toasts.added, 'success');
    this.changed.emit();
  }

  startEdit(row: ReferenceRow): void {
    this.editingId.set(row.id);
    this.editCode.set(row.code);
    this.editName.set(row.name);
    this.editType.set(row.type ?? DEFAULT_LOCATION_TYPE);
  }

  cancelEdit(): void {
    this.editingId.set(null);
  }

  /** An emptied field is left out, so the stored value stays. */
  async save(): Promise<void> {
    const id = this.editingId();
    if (id === null) return;
    const config = this.config();
    const changes: ReferenceChanges = { id };
    const code = this.editCode().trim();
    const name = this.editName().trim();
    const type = this.editType().trim();
    if (code !== '') changes.code = code;
    if (name !== '') changes.name = name;
    if (config.withType && type !== '') changes.type = type;
    try {
      await config.update(changes);
    } catch {
      this.notify(config.toasts.saveFailed, 'error');
      return;
    }
    this.notify(config.toasts.saved, 'success');
    this.editingId.set(null);
    this.changed.emit();
  }

  async toggleActive(row: ReferenceRow): Promise<void> {
    const config = this.config();
    const active = row.is_active !== 0;
    try {
      await config.update({ id: row.id, is_active: active ? 0 : 1 });
    } catch {
      this.notify(config.toasts.toggleFailed, 'error');
      return;
    }
    this.notify(active ? config.toasts.deactivated : config.toasts.reactivated, 'info');
    this.changed.emit();
  }

  private notify(text: string, kind: ToastKind): void {
    this.toast.emit({ text, kind });
  }
}
