import { DecimalPipe, NgTemplateOutlet } from '@angular/common';
import { Component, OnInit, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { FileDown, LucideAngularModule, RefreshCw } from 'lucide-angular';
import { HOST_BRIDGE, WINDOW } from '../../core/browser.tokens';
import { DataService } from '../../core/data.service';
import { failureText } from '../../core/failure';
import { HostBridgeService } from '../../core/host-bridge.service';
import { BackupEntry } from '../../core/models';
import { Toast, ToastKind } from '../../core/toast';
import { localDate, localDateDaysBefore } from '../../shared/calendar-date';
import { DateFieldComponent } from '../../shared/date-field.component';
import { ToastCardComponent } from '../../shared/toast-card.component';

export type ReportFormat = 'csv' | 'excel' | 'pdf';
export type MovementTypeFilter = 'all' | 'entree' | 'sortie';

const SAVE_DIALOG = 'plugin:dialog|save';
const EXPORT_DIALOG_TITLE = 'Enregistrer l’export';
const BACKUP_DIALOG_TITLE = 'Enregistrer la sauvegarde';
const EXPORT_SAVED = 'Export enregistré : ';
const EXPORT_FAILED = 'Erreur lors de l’export.';
const LIST_FAILED = 'Impossible de charger la liste des sauvegardes.';
const BACKUP_SAVED = 'Sauvegarde enregistrée : ';
const BACKUP_FAILED = 'Erreur lors de la création de la sauvegarde.';
const RESTORE_QUESTION =
  'Confirmer la restauration de cette sauvegarde ? L’application devra être redémarrée.';
const RESTORED = 'Sauvegarde restaurée avec succès. Veuillez redémarrer l’application.';
const RESTORE_FAILED = 'Erreur lors de la restauration.';

export const REPORT_KINDS = [
  { value: 'movements', label: 'Mouvements de stock' },
  { value: 'products', label: 'Produits' },
  { value: 'alerts', label: 'Produits en alerte' },
  { value: 'categories', label: 'Catégories' },
  { value: 'locations', label: 'Emplacements' },
  { value: 'suppliers', label: 'Fournisseurs' },
  { value: 'beneficiaries', label: 'Bénéficiaires' },
  { value: 'all', label: 'Export complet (toutes tables)' },
] as const;

export const REPORT_FORMATS: readonly { value: ReportFormat; label: string }[] = [
  { value: 'csv', label: 'CSV' },
  { value: 'excel', label: 'Excel' },
  { value: 'pdf', label: 'PDF' },
];

export const MOVEMENT_TYPES: readonly { value: MovementTypeFilter; label: string }[] = [
  { value: 'all', label: 'Tous' },
  { value: 'entree', label: 'Entrées' },
  { value: 'sortie', label: 'Sorties' },
];

/** What the shell's save dialog takes: a bare file name, one filter and a title. */
export interface SaveDialogOptions {
  defaultPath: string;
  filters: { name: string; extensions: string[] }[];
  title: string;
}

const pad = (value: number, width = 2): string => String(value).padStart(width, '0');

/** The default period: today's local calendar day back 30 days, so 31 dates in all. */
export function defaultPeriod(now: Date): { fromDate: string; toDate: string } {
  return { fromDate: localDateDaysBefore(now, 30), toDate: localDate(now) };
}

export function formatExtension(format: ReportFormat): string {
  return format === 'excel' ? 'xlsx' : format;
}

/** The export's dialog: "report-<kind>-<UTC yyyyMMddHHmmss>.<ext>". */
export function exportDialogOptions(kind: string, format: ReportFormat, now: Date): SaveDialogOptions {
  const stamp =
    pad(now.getUTCFullYear(), 4) + pad(now.getUTCMonth() + 1) + pad(now.getUTCDate()) +
    pad(now.getUTCHours()) + pad(now.getUTCMinutes()) + pad(now.getUTCSeconds());
  const extension = formatExtension(format);
  return {
    defaultPath: `report-${kind}-${stamp}.${extension}`,
    filters: [{ name: format === 'excel' ? 'Excel' : format.toUpperCase(), extensions: [extension] }],
    title: EXPORT_DIALOG_TITLE,
  };
}

/** The backup's dialog: "backup-<local yyyyMMdd>-<local HHmmss>.sqlite". */
export function backupDialogOptions(now: Date): SaveDialogOptions {
  const day = pad(now.getFullYear(), 4) + pad(now.getMonth() + 1) + pad(now.getDate());
  const time = pad(now.getHours()) + pad(now.getMinutes()) + pad(now.getSeconds());
  return {
    defaultPath: `backup-${day}-${time}.sqlite`,
    filters: [{ name: 'Base SQLite', extensions: ['sqlite', 'db'] }],
    title: BACKUP_DIALOG_TITLE,
  };
}

/**
 * Report exports and database backups. Each file goes where the user picks in the shell's save
 * dialog; one flag keeps export, new backup and restore from running at the same time.
 */
@Component({
  selector: 'app-reports-page',
  imports: [FormsModule, LucideAngularModule, DecimalPipe, NgTemplateOutlet, DateFieldComponent, ToastCardComponent],
  templateUrl: './reports-page.component.html',
})
export class ReportsPageComponent implements OnInit {
  private readonly data = inject(DataService);
  private readonly host = inject(HostBridgeService);
  private readonly locateBridge = inject(HOST_BRIDGE);
  private readonly win = inject(WINDOW);
  readonly toast = new Toast();

  readonly reportKinds = REPORT_KINDS;
  readonly reportFormats = REPORT_FORMATS;
  readonly movementTypes = MOVEMENT_TYPES;

  reportKind = 'movements';
  reportFormat: ReportFormat = 'csv';
  fromDate = '';
  toDate = '';
  movementType: MovementTypeFilter = 'all';

  readonly backups = signal<BackupEntry[]>([]);
  readonly loadingBackups = signal(false);
  readonly busy = signal(false);
  readonly message = this.toast.message;
  readonly messageKind = this.toast.messageKind;

  readonly FileDownIcon = FileDown;
  readonly RefreshIcon = RefreshCw;

  readonly chooseFormat = (format: ReportFormat): void => {
    this.reportFormat = format;
  };
  readonly chooseMovementType = (type: MovementTypeFilter): void => {
    this.movementType = type;
  };

  ngOnInit(): void {
    const period = defaultPeriod(new Date());
    this.fromDate = period.fromDate;
    this.toDate = period.toDate;
    void this.loadBackups();
  }

  showToast(text: string, kind: ToastKind = 'info'): void {
    this.toast.show(text, kind);
  }

  async onExport(format: ReportFormat = this.reportFormat): Promise<void> {
    if (this.busy()) return;
    this.busy.set(true);
    try {
      const path = await this.askSavePath(exportDialogOptions(this.reportKind, format, new Date()));
      // Outside the desktop host there is no dialog: the back end's simulation answers instead.
      if (path === null && this.host.isHosted) return;
      const written = await this.data.reportExport({
        kind: this.reportKind,
        format,
        fromDate: this.fromDate || null,
        toDate: this.toDate || null,
        movementType: this.movementType === 'all' ? null : this.movementType,
        outputPath: path ?? undefined,
      });
      this.showToast(EXPORT_SAVED + written, 'success');
    } catch (failure) {
      this.showToast(failureText(failure, EXPORT_FAILED), 'error');
    } finally {
      this.busy.set(false);
    }
  }

  async loadBackups(): Promise<void> {
    this.loadingBackups.set(true);
    try {
      this.backups.set(await this.data.backupList());
    } catch (failure) {
      this.showToast(failureText(failure, LIST_FAILED), 'error');
    } finally {
      this.loadingBackups.set(false);
    }
  }

  async createBackup(): Promise<void> {
    if (this.busy()) return;
    this.busy.set(true);
    try {
      const path = await this.askSavePath(backupDialogOptions(new Date()));
      if (path === null && this.host.isHosted) return;
      let written: string;
      try {
        written = await this.data.backupCreate({ outputPath: path ?? undefined });
      } catch (failure) {
        this.showToast(failureText(failure, BACKUP_FAILED), 'error');
        return;
      }
      this.showToast(BACKUP_SAVED + written, 'success');
      await this.loadBackups();
    } finally {
      this.busy.set(false);
    }
  }

  async restoreBackup(path: string): Promise<void> {
    if (this.busy()) return;
    if (!this.confirm(RESTORE_QUESTION)) return;
    this.busy.set(true);
    try {
      await this.data.backupRestore(path);
      this.showToast(RESTORED, 'success');
    } catch (failure) {
      this.showToast(failureText(failure, RESTORE_FAILED), 'error');
    } finally {
      this.busy.set(false);
    }
  }

  /** The shell's own save dialog; a failed call, or no shell at all, counts as no path chosen. */
  private async askSavePath(options: SaveDialogOptions): Promise<string | null> {
    try {
      const bridge = this.locateBridge();
      if (bridge === null) return null;
      const path = await bridge.invoke(SAVE_DIALOG, { options });
      return typeof path === 'string' && path !== '' ? path : null;
    } catch {
      return null;
    }
  }

  private confirm(question: string): boolean {
    return this.win?.confirm(question) ?? false;
  }
}
