import { TestBed } from '@angular/core/testing';
import { HOST_BRIDGE, LOCAL_STORAGE, WINDOW } from '../../core/browser.tokens';
import { BackupEntry } from '../../core/models';
import {
  ReportsPageComponent,
  backupDialogOptions,
  defaultPeriod,
  exportDialogOptions,
} from './reports-page.component';
import { FakeBridge, MemoryStorage, settled } from '../../../testing/fake-bridge';
import { timeZones } from '../../../testing/time-zone';

const inZone = timeZones();

const DIALOG = 'plugin:dialog|save';
const BACKUP: BackupEntry = { name: 'backup-a.sqlite', path: '/data/backups/backup-a.sqlite', modified: '2025-03-10 14:05:09', size: 1536 };

interface Opened {
  screen: ReportsPageComponent;
  element: HTMLElement;
  render: () => Promise<void>;
  confirm: ReturnType<typeof vi.fn>;
}

/** Opens the screen inside the shell (a bridge object) or in a plain browser (`null`). */
async function open(bridge: FakeBridge | null, answer = true): Promise<Opened> {
  const storage = new MemoryStorage();
  storage.items.set('stock_session_token', 'session_1');
  const confirm = vi.fn(() => answer);
  TestBed.configureTestingModule({
    providers: [
      { provide: HOST_BRIDGE, useValue: () => bridge },
      { provide: LOCAL_STORAGE, useValue: storage },
      { provide: WINDOW, useValue: { confirm } },
    ],
  });
  const fixture = TestBed.createComponent(ReportsPageComponent);
  await settled(fixture);
  const element = fixture.nativeElement as HTMLElement;
  return { screen: fixture.componentInstance, element, render: () => settled(fixture), confirm };
}

function hosted(): FakeBridge {
  return new FakeBridge().answer('backup_list', []);
}

function button(element: HTMLElement, text: string): HTMLButtonElement {
  const found = Array.from(element.querySelectorAll('button')).find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button "${text}"`);
  return found;
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => vi.useRealTimers());

describe('suggested file names', () => {
  const exports = [
    { name: 'movements as Excel', kind: 'movements', format: 'excel' as const, at: Date.UTC(2025, 2, 10, 14, 5, 9),
      expected: { defaultPath: 'report-movements-20250310140509.xlsx', filters: [{ name: 'Excel', extensions: ['xlsx'] }], title: 'Enregistrer l’export' } },
    { name: 'products as CSV, first second of a year', kind: 'products', format: 'csv' as const, at: Date.UTC(2026, 0, 1, 0, 0, 0),
      expected: { defaultPath: 'report-products-20260101000000.csv', filters: [{ name: 'CSV', extensions: ['csv'] }], title: 'Enregistrer l’export' } },
    { name: 'everything as PDF, last second of a year', kind: 'all', format: 'pdf' as const, at: Date.UTC(2025, 11, 31, 23, 59, 59),
      expected: { defaultPath: 'report-all-20251231235959.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }], title: 'Enregistrer l’export' } },
  ];
  for (const row of exports) {
    it(`export of ${row.name} uses UTC`, () => {
      expect(exportDialogOptions(row.kind, row.format, new Date(row.at))).toEqual(row.expected);
    });
  }

  const backups = [
    { name: 'an afternoon', at: new Date(2025, 2, 10, 15, 5, 9), expected: 'backup-20250310-150509.sqlite' },
    { name: 'just after midnight', at: new Date(2025, 0, 2, 0, 0, 1), expected: 'backup-20250102-000001.sqlite' },
    { name: 'the last second of a year', at: new Date(2025, 11, 31, 23, 59, 59), expected: 'backup-20251231-235959.sqlite' },
  ];
  for (const row of backups) {
    it(`backup at ${row.name} uses local time`, () => {
      expect(backupDialogOptions(row.at)).toEqual({
        defaultPath: row.expected,
        filters: [{ name: 'Base SQLite', extensions: ['sqlite', 'db'] }],
        title: 'Enregistrer la sauvegarde',
      });
    });
  }

  // Local calendar days, whatever the zone: around midnight they are not the UTC ones.
  const periods = [
    { name: 'the end of a 31-day month', zone: 'UTC', now: '2025-03-31T12:00:00Z', expected: { fromDate: '2025-03-01', toDate: '2025-03-31' } },
    { name: 'across a short February', zone: 'UTC', now: '2025-03-10T12:00:00Z', expected: { fromDate: '2025-02-08', toDate: '2025-03-10' } },
    { name: 'across a leap February', zone: 'UTC', now: '2024-03-10T12:00:00Z', expected: { fromDate: '2024-02-09', toDate: '2024-03-10' } },
    { name: 'across a year', zone: 'UTC', now: '2025-01-15T12:00:00Z', expected: { fromDate: '2024-12-16', toDate: '2025-01-15' } },
    { name: 'late in the evening west of UTC', zone: 'America/Chicago', now: '2025-04-01T04:30:00Z', expected: { fromDate: '2025-03-01', toDate: '2025-03-31' } },
    { name: 'just after midnight east of UTC', zone: 'Europe/Paris', now: '2025-03-30T22:15:00Z', expected: { fromDate: '2025-03-01', toDate: '2025-03-31' } },
  ];
  for (const row of periods) {
    it(`default period at ${row.name}`, () => {
      inZone(row.zone);
      expect(defaultPeriod(new Date(row.now))).toEqual(row.expected);
    });
  }
});

describe('ReportsPageComponent export', () => {
  it('opens with the default period and the backups listed', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 31, 12));
    const { screen, element } = await open(new FakeBridge().answer('backup_list', [BACKUP]));
    expect([screen.fromDate, screen.toDate]).toEqual(['2025-03-01', '2025-03-31']);
    const cells = Array.from(element.querySelectorAll('tbody td')).map((td) => td.textContent?.trim());
    expect(cells).toEqual(['backup-a.sqlite', '2025-03-10 14:05:09', '1.5', 'Restaurer']);
  });

  it('shows the period day first in its fields; a field emptied shows what to type and sends no bound', async () => {
    inZone('UTC');
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2025, 2, 10, 14, 5, 9));
    const bridge = hosted().answer(DIALOG, '/home/a/m.csv').answer('report_export', '/home/a/m.csv');
    const { screen, element, render } = await open(bridge);
    const field = (name: string) => element.querySelector(`input[name=${name}]`) as HTMLInputElement;
    expect([field('fromDate').value, field('toDate').value]).toEqual(['08/02/2025', '10/03/2025']);
    field('fromDate').value = '';
    field('fromDate').dispatchEvent(new InputEvent('input', { inputType: 'deleteContentBackward' }));
    await render();
    expect([screen.fromDate, field('fromDate').value, field('fromDate').placeholder]).toEqual(['', '', 'jj/mm/aaaa']);
    await screen.onExport('csv');
    const payload = bridge.callsOf('report_export')[0].args['payload'] as Record<string, unknown>;
    expect([payload['from_date'], payload['to_date']]).toEqual([null, '2025-03-10']);
  });

  it('asks the dialog, sends the request with the chosen path and shows the written path', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2025, 2, 10, 14, 5, 9));
    const bridge = hosted().answer(DIALOG, '/home/a/m.xlsx').answer('report_export', '/home/a/m.xlsx');
    const { screen } = await open(bridge);
    screen.fromDate = '2025-03-01';
    screen.toDate = '';
    screen.movementType = 'sortie';
    await screen.onExport('excel');
    expect(bridge.callsOf(DIALOG)[0].args).toEqual({
      options: { defaultPath: 'report-movements-20250310140509.xlsx', filters: [{ name: 'Excel', extensions: ['xlsx'] }], title: 'Enregistrer l’export' },
    });
    expect(bridge.callsOf('report_export')[0].args).toEqual({
      payload: { token: 'session_1', kind: 'movements', format: 'excel', from_date: '2025-03-01', to_date: null, movement_type: 'sortie', output_path: '/home/a/m.xlsx' },
    });
    expect([screen.message(), screen.messageKind(), screen.busy()]).toEqual(['Export enregistré : /home/a/m.xlsx', 'success', false]);
  });

  const noPath = [
    { name: 'a closed dialog', bridge: () => hosted().answer(DIALOG, null) },
    { name: 'a failing dialog', bridge: () => hosted().fail(DIALOG, 'Command plugin:dialog|save not allowed by ACL') },
  ];
  for (const row of noPath) {
    it(`ends quietly on ${row.name}, sending nothing`, async () => {
      const bridge = row.bridge();
      const { screen } = await open(bridge);
      await screen.onExport('pdf');
      await screen.createBackup();
      expect(bridge.callsOf('report_export')).toEqual([]);
      expect(bridge.callsOf('backup_create')).toEqual([]);
      expect([screen.message(), screen.busy()]).toEqual([null, false]);
    });
  }

  const failures = [
    { name: 'the back end refusal', fail: 'Type de rapport ou format non encore implémenté.', expected: 'Type de rapport ou format non encore implémenté.' },
    { name: 'a failure without text', fail: '', expected: 'Erreur lors de l’export.' },
  ];
  for (const row of failures) {
    it(`shows ${row.name} as an error`, async () => {
      const bridge = hosted().answer(DIALOG, '/tmp/x.csv').fail('report_export', row.fail);
      const { screen } = await open(bridge);
      screen.reportKind = 'alerts';
      screen.movementType = 'all';
      await screen.onExport('csv');
      expect(bridge.callsOf('report_export')[0].args['payload']).toMatchObject({ kind: 'alerts', movement_type: null });
      expect([screen.message(), screen.messageKind(), screen.busy()]).toEqual([row.expected, 'error', false]);
    });
  }

  it('outside the shell goes on without a path and shows the simulation refusal', async () => {
    const { screen } = await open(null);
    expect(screen.message()).toBe('Commande non simulée hors de l’application\u00a0: backup_list');
    await screen.onExport('csv');
    expect([screen.message(), screen.messageKind()]).toEqual(['Commande non simulée hors de l’application\u00a0: report_export', 'error']);
  });

  it('shows the type switch for movements only, and a type chosen before still goes out', async () => {
    const bridge = hosted().answer(DIALOG, '/tmp/p.csv').answer('report_export', '/tmp/p.csv');
    const { screen, element, render } = await open(bridge);
    expect(element.textContent).toContain('Entrées');
    button(element, 'Entrées').click();
    screen.reportKind = 'products';
    await render();
    expect(element.textContent).not.toContain('Entrées');
    await screen.onExport('csv');
    expect(bridge.callsOf('report_export')[0].args['payload']).toMatchObject({ kind: 'products', movement_type: 'entree' });
  });

  it('runs one export at a time', async () => {
    let choose: (path: string | null) => void = () => undefined;
    const bridge = hosted().answer(DIALOG, () => new Promise((resolve) => (choose = resolve))).answer('report_export', '/tmp/a.csv');
    const { screen, confirm } = await open(bridge);
    const first = screen.onExport('csv');
    await screen.onExport('csv');
    await screen.createBackup();
    await screen.restoreBackup(BACKUP.path);
    expect(bridge.callsOf(DIALOG)).toHaveLength(1);
    expect(confirm).not.toHaveBeenCalled();
    choose('/tmp/a.csv');
    await first;
    expect(bridge.callsOf('report_export')).toHaveLength(1);
    expect(screen.busy()).toBe(false);
  });
});

describe('ReportsPageComponent backups', () => {
  it('writes a backup at the chosen path, then lists again', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 10, 15, 5, 9));
    let listed: BackupEntry[] = [];
    const bridge = new FakeBridge()
      .answer('backup_list', () => listed)
      .answer(DIALOG, '/data/backups/b.sqlite')
      .answer('backup_create', (args: Record<string, unknown>) => {
        listed = [BACKUP];
        return (args['payload'] as { output_path: string }).output_path;
      });
    const { screen } = await open(bridge);
    await screen.createBackup();
    expect((bridge.callsOf(DIALOG)[0].args['options'] as { defaultPath: string }).defaultPath).toBe('backup-20250310-150509.sqlite');
    expect(bridge.callsOf('backup_create')[0].args).toEqual({ payload: { token: 'session_1', output_path: '/data/backups/b.sqlite' } });
    expect(bridge.callsOf('backup_list')).toHaveLength(2);
    expect(screen.backups()).toEqual([BACKUP]);
    expect([screen.message(), screen.messageKind()]).toEqual(['Sauvegarde enregistrée : /data/backups/b.sqlite', 'success']);
  });

  it('keeps the list when a backup is refused', async () => {
    const bridge = new FakeBridge().answer('backup_list', [BACKUP]).answer(DIALOG, '/x/b.sqlite').fail('backup_create', '');
    const { screen } = await open(bridge);
    await screen.createBackup();
    expect(bridge.callsOf('backup_list')).toHaveLength(1);
    expect([screen.message(), screen.messageKind(), screen.busy()]).toEqual(['Erreur lors de la création de la sauvegarde.', 'error', false]);
  });

  const listFailures = [
    { name: 'its text', fail: 'unknown path', expected: 'unknown path' },
    { name: 'the fixed text', fail: '', expected: 'Impossible de charger la liste des sauvegardes.' },
  ];
  for (const row of listFailures) {
    it(`keeps the previous list on a failed reading, showing ${row.name}`, async () => {
      let fail = false;
      const bridge = new FakeBridge().answer('backup_list', () => {
        if (fail) throw row.fail;
        return [BACKUP];
      });
      const { screen, element, render } = await open(bridge);
      fail = true;
      button(element, 'Actualiser').click();
      await render();
      expect(screen.backups()).toEqual([BACKUP]);
      expect([screen.message(), screen.loadingBackups()]).toEqual([row.expected, false]);
    });
  }

  it('shows sizes in kilobytes with one decimal at most, grouped', async () => {
    const big = { ...BACKUP, path: '/b', size: 1048576 };
    const { element } = await open(new FakeBridge().answer('backup_list', [BACKUP, big]));
    const sizes = Array.from(element.querySelectorAll('tbody tr td:nth-child(3)')).map((td) => td.textContent?.trim());
    expect(sizes).toEqual(['1.5', '1,024']);
  });

  it('shows the empty line', async () => {
    const { element } = await open(hosted());
    expect(element.querySelector('[data-backups]')?.textContent?.trim()).toBe('Aucune sauvegarde listée.');
  });

  const restores = [
    { name: 'declined', answer: false, bridge: () => hosted(), sent: 0, expected: [null, 'info'] },
    { name: 'confirmed', answer: true, bridge: () => hosted().answer('backup_restore', null), sent: 1,
      expected: ['Sauvegarde restaurée avec succès. Veuillez redémarrer l’application.', 'success'] },
    { name: 'refused', answer: true, bridge: () => hosted().fail('backup_restore', "Le fichier de sauvegarde n'existe pas."), sent: 1,
      expected: ["Le fichier de sauvegarde n'existe pas.", 'error'] },
    { name: 'failed without text', answer: true, bridge: () => hosted().fail('backup_restore', ''), sent: 1,
      expected: ['Erreur lors de la restauration.', 'error'] },
  ];
  for (const row of restores) {
    it(`restore ${row.name}`, async () => {
      const bridge = row.bridge();
      const { screen, confirm } = await open(bridge, row.answer);
      await screen.restoreBackup(BACKUP.path);
      expect(confirm).toHaveBeenCalledWith('Confirmer la restauration de cette sauvegarde ? L’application devra être redémarrée.');
      expect(bridge.callsOf('backup_restore').map((c) => c.args)).toEqual(
        Array(row.sent).fill({ payload: { token: 'session_1', path: BACKUP.path } }),
      );
      expect([screen.message(), screen.messageKind()]).toEqual(row.expected);
      expect(bridge.callsOf('backup_list')).toHaveLength(1);
      expect(screen.busy()).toBe(false);
    });
  }
});
