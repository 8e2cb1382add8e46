import { ChangeDetectorRef, Component, OnInit, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ImagePlus, Layers, LucideAngularModule, MapPin, Settings, Truck, Users } from 'lucide-angular';
import { AuthService, AdminProfileChanges } from '../../core/auth.service';
import { DataService } from '../../core/data.service';
import { failureText } from '../../core/failure';
import { IdleService } from '../../core/idle.service';
import { AdminProfile, Beneficiary, Category, Location, Supplier } from '../../core/models';
import { Toast, ToastKind } from '../../core/toast';
import { ReferenceCardComponent, ReferenceCardConfig, ToastRequest } from './reference-card.component';
import { ToastCardComponent } from '../../shared/toast-card.component';
import { readChosenPicture } from '../../core/chosen-picture';
import { decimalText, readDecimal } from '../../shared/decimal-text';

const PROFILE_LOAD_FAILED = 'Impossible de charger le profil entreprise.';
const TIMEOUT_SAVED = 'Durée d’inactivité mise à jour.';
const timeoutRefused = (kept: number): string =>
  `La durée d’inactivité doit être un nombre de minutes de 1 à 480 : elle reste de ${kept} min.`;
const NAME_MISSING = 'Indiquez le nom de l’organisation.';
const BRANDING_SAVED = 'Nom et logo enregistrés.';
const BRANDING_FAILED = 'Erreur lors de l’enregistrement.';
const LOGO_REMOVED = 'Logo supprimé.';
const GENERIC_FAILURE = 'Erreur.';
const PROFILE_NOT_LOADED = 'Profil non chargé.';
const ACCOUNT_UNCHANGED = 'Aucune modification sur le compte.';
const ACCOUNT_SAVED = 'Compte administrateur mis à jour.';
const ACCOUNT_FAILED = 'Erreur lors de la mise à jour.';
const PASSWORDS_DIFFER = 'La confirmation ne correspond pas au nouveau mot de passe.';
const PASSWORD_TOO_SHORT = 'Le nouveau mot de passe doit contenir au moins 6 caractères.';
const PASSWORD_CHANGED = 'Mot de passe modifié.';
const PASSWORD_REFUSED = 'Mot de passe non modifié.';
const MIN_PASSWORD_LENGTH = 6;

export const TOAST_TITLES: Record<ToastKind, string> = {
  success: 'Succès',
  error: 'Erreur',
  warning: 'Avertissement',
  info: 'Information',
};

/**
 * The account fields' changes against the profile last read, both sides trimmed on the screen's
 * side only: an unchanged field is left out, a null display name counts as the empty text.
 */
export function accountChanges(snapshot: AdminProfile, username: string, displayName: string): AdminProfileChanges {
  const changes: AdminProfileChanges = {};
  const newUsername = username.trim();
  const newDisplayName = displayName.trim();
  if (newUsername !== snapshot.username) changes.username = newUsername;
  if (newDisplayName !== (snapshot.display_name ?? '')) changes.display_name = newDisplayName;
  return changes;
}

/** Why a new password cannot be sent, mismatch first; null when it can. Lengths in UTF-16 units. */
export function passwordProblem(newPassword: string, confirmation: string): ToastRequest | null {
  if (newPassword !== confirmation) return { text: PASSWORDS_DIFFER, kind: 'error' };
  if (newPassword.length < MIN_PASSWORD_LENGTH) return { text: PASSWORD_TOO_SHORT, kind: 'warning' };
  return null;
}

/**
 * The installation's settings: the four reference lists, the inactivity time-out, the
 * organisation's name and logo, the administrator's account and password.
 */
@Component({
  selector: 'app-settings-page',
  imports: [FormsModule, LucideAngularModule, ReferenceCardComponent, ToastCardComponent],
  templateUrl: './settings-page.component.html',
})
export class SettingsPageComponent implements OnInit {
  private readonly data = inject(DataService);
  private readonly idle = inject(IdleService);
  private readonly auth = inject(AuthService);
  // Plain form fields set after a reply: without a zone, the view must be told to refresh.
  private readonly changeDetector = inject(ChangeDetectorRef);
  readonly toast = new Toast();

  readonly categories = signal<Category[]>([]);
  readonly locations = signal<Location[]>([]);
  readonly suppliers = signal<Supplier[]>([]);
  readonly beneficiaries = signal<Beneficiary[]>([]);
  readonly loading = signal(true);
  readonly message = this.toast.message;
  readonly messageKind = this.toast.messageKind;

  // The minutes as typed, read whatever the system's locale ("2,5" or "2.5").
  idleTimeoutMinutes = '20';
  companyNameEdit = '';
  readonly logoPreview = signal<string | null>(null);
  readonly logoPending = signal<string | null>(null);
  readonly enterpriseBusy = signal(false);
  adminUsername = '';
  adminDisplayName = '';
  profileSnapshot: AdminProfile | null = null;
  readonly adminBusy = signal(false);
  passwordCurrent = '';
  passwordNew = '';
  passwordConfirm = '';
  readonly passwordBusy = signal(false);

  readonly SettingsIcon = Settings;
  readonly LayersIcon = Layers;
  readonly MapPinIcon = MapPin;
  readonly TruckIcon = Truck;
  readonly UsersIcon = Users;
  readonly ImagePlusIcon = ImagePlus;
  readonly toastTitles = TOAST_TITLES;

  readonly categoryCard: ReferenceCardConfig = {
    key: 'categories',
    title: 'Catégories de produits',
    description: 'Organisez les articles par famille (papeterie, informatique, entretien, etc.).',
    icon: Layers,
    countWord: 'catégorie(s)',
    codePlaceholder: 'Code (ex. PAP)',
    namePlaceholder: 'Nom (ex. Papeterie)',
    searchPlaceholder: 'Rechercher une catégorie…',
    emptyLine: 'Aucune catégorie ne correspond à la recherche. Ajoutez-en une pour créer des produits.',
    withType: false,
    layout: { card: 'p-2', addRow: 'flex flex-col gap-2 sm:flex-row', codeInput: 'sm:w-30', nameInput: 'flex-1', listBox: 'max-h-40' },
    toasts: {
      added: 'Catégorie ajoutée.',
      addFailed: 'Erreur lors de la création de la catégorie.',
      saved: 'Catégorie mise à jour.',
      saveFailed: 'Erreur lors de la mise à jour de la catégorie.',
      deactivated: 'Catégorie désactivée.',
      reactivated: 'Catégorie réactivée.',
      toggleFailed: "Erreur lors du changement d'état de la catégorie.",
    },
    create: (fields) => this.data.categoryCreate(fields),
    update: (changes) => this.data.categoryUpdate(changes),
  };

  readonly locationCard: ReferenceCardConfig = {
    key: 'locations',
    title: 'Emplacements / Dépôts',
    description: 'Définissez les dépôts, réserves, bureaux et autres lieux de stockage.',
    icon: MapPin,
    countWord: 'emplacement(s)',
    codePlaceholder: 'Code',
    namePlaceholder: 'Nom',
    searchPlaceholder: 'Rechercher un emplacement…',
    emptyLine: 'Aucun emplacement ne correspond à la recherche.',
    withType: true,
    layout: { card: 'p-3', addRow: 'flex flex-wrap gap-2', codeInput: 'w-20', nameInput: 'w-32', listBox: 'max-h-48' },
    toasts: {
      added: 'Emplacement ajouté.',
      addFailed: "Erreur lors de la création de l'emplacement.",
      saved: 'Emplacement mis à jour.',
      saveFailed: "Erreur lors de la mise à jour de l'emplacement.",
      deactivated: 'Emplacement désactivé.',
      reactivated: 'Emplacement réactivé.',
      toggleFailed: "Erreur lors du changement d'état de l'emplacement.",
    },
    create: (fields) => this.data.locationCreate({ code: fields.code, name: fields.name, type: fields.type ?? 'depot' }),
    update: (changes) => this.data.locationUpdate(changes),
  };

  readonly supplierCard: ReferenceCardConfig = {
    key: 'suppliers',
    title: 'Fournisseurs',
    description: 'Liste des fournisseurs utilisés pour les entrées de stock.',
    icon: Truck,
    countWord: 'fournisseur(s)',
    codePlaceholder: 'Code',
    namePlaceholder: 'Nom du fournisseur',
    searchPlaceholder: 'Rechercher un fournisseur…',
    emptyLine: 'Aucun fournisseur ne correspond à la recherche.',
    withType: false,
    layout: { card: 'p-3', addRow: 'flex flex-col gap-2 sm:flex-row', codeInput: 'sm:w-24', nameInput: 'flex-1', listBox: 'max-h-48' },
    toasts: {
      added: 'Fournisseur ajouté.',
      addFailed: 'Erreur lors de la création du fournisseur.',
      saved: 'Fournisseur mis à jour.',
      saveFailed: 'Erreur lors de la mise à jour du fournisseur.',
      deactivated: 'Fournisseur désactivé.',
      reactivated: 'Fournisseur réactivé.',
      toggleFailed: "Erreur lors du changement d'état du fournisseur.",
    },
    create: (fields) => this.data.supplierCreate(fields),
    update: (changes) => this.data.supplierUpdate(changes),
  };

  readonly beneficiaryCard: ReferenceCardConfig = {
    key: 'beneficiaries',
    title: 'Bénéficiaires (sorties)',
    description: 'Services, directions ou personnes recevant des fournitures.',
    icon: Users,
    countWord: 'bénéficiaire(s)',
    codePlaceholder: 'Code',
    namePlaceholder: 'Nom du bénéficiaire',
    searchPlaceholder: 'Rechercher un bénéficiaire…',
    emptyLine: 'Aucun bénéficiaire ne correspond à la recherche.',
    withType: false,
    layout: { card: 'p-2', addRow: 'flex flex-col gap-2 sm:flex-row', codeInput: 'sm:w-24', nameInput: 'flex-1', listBox: 'max-h-48' },
    toasts: {
      added: 'Bénéficiaire ajouté.',
      addFailed: 'Erreur lors de la création du bénéficiaire.',
      saved: 'Bénéficiaire mis à jour.',
      saveFailed: 'Erreur lors de la mise à jour du bénéficiaire.',
      deactivated: 'Bénéficiaire désactivé.',
      reactivated: 'Bénéficiaire réactivé.',
      toggleFailed: "Erreur lors du changement d'état du bénéficiaire.",
    },
    create: (fields) => this.data.beneficiaryCreate(fields),
    update: (changes) => this.data.beneficiaryUpdate(changes),
  };

  ngOnInit(): void {
    this.idleTimeoutMinutes = decimalText(this.idle.getTimeoutMinutes());
    void this.loadEnterpriseProfile();
    void this.load();
  }

  showToast(text: string, kind: ToastKind = 'info'): void {
    this.toast.show(text, kind);
  }

  /** Readings overlap freely; each replaces all four lists at once, or none when one call fails. */
  async load(): Promise<void> {
    this.loading.set(true);
    try {
      const [categories, locations, suppliers, beneficiaries] = await Promise.all([
        this.data.categoriesList(),
        this.data.locationsList(),
        this.data.suppliersList(),
        this.data.beneficiariesList(),
      ]);
      this.categories.set(categories);
      this.locations.set(locations);
      this.suppliers.set(suppliers);
      this.beneficiaries.set(beneficiaries);
    } catch {
      // The lists keep what they held; each card then shows its rows or its empty line.
    } finally {
      this.loading.set(false);
    }
  }

  async loadEnterpriseProfile(): Promise<void> {
    try {
      const [name, logo, profile] = await Promise.all([
        this.auth.getCompanyName(),
        this.auth.getCompanyLogoUrl(),
        this.auth.getAdminProfile(),
      ]);
      this.companyNameEdit = name ?? '';
      this.logoPreview.set(logo);
      this.logoPending.set(null);
      this.profileSnapshot = profile;
      if (profile) {
        this.adminUsername = profile.username;
        this.adminDisplayName = profile.display_name ?? '';
      }
      this.changeDetector.markForCheck();
    } catch {
      this.showToast(PROFILE_LOAD_FAILED, 'error');
    }
  }

  /**
   * A number of minutes above 0 is kept, rounded and brought within bounds by the service; the
   * field keeps what was typed until the next opening. Anything else (nothing, 0, a negative
   * number, a text that is no number) is refused, and the time-out in force stays.
   */
  saveIdleTimeout(): void {
    const typed = readDecimal(this.idleTimeoutMinutes);
    if (typed.kind !== 'number' || !(typed.value > 0)) {
      this.showToast(timeoutRefused(this.idle.getTimeoutMinutes()), 'error');
      return;
    }
    this.idle.updateTimeoutMinutes(typed.value);
    this.showToast(TIMEOUT_SAVED, 'success');
  }

  onLogoFile(event: Event): void {
    readChosenPicture(event, (dataUrl) => this.logoPending.set(dataUrl));
  }

  clearPendingLogo(): void {
    this.logoPending.set(null);
  }

  /** Name, then the waiting picture, then the logo read back; a failure stops the chain there. */
  async saveEnterpriseBranding(): Promise<void> {
    const name = this.companyNameEdit.trim();
    if (name === '') {
      this.showToast(NAME_MISSING, 'warning');
      return;
    }
    this.enterpriseBusy.set(true);
    try {
      await this.auth.setCompanyName(name);
      const pending = this.logoPending();
      if (pending !== null) {
        await this.auth.setCompanyLogo(pending);
        this.logoPending.set(null);
      }
      this.logoPreview.set(await this.auth.getCompanyLogoUrl());
      this.auth.notifyBrandingChanged();
      this.showToast(BRANDING_SAVED, 'success');
    } catch (failure) {
      this.showToast(failureText(failure, BRANDING_FAILED), 'error');
    } finally {
      this.enterpriseBusy.set(false);
    }
  }

  async removeEnterpriseLogo(): Promise<void> {
    this.enterpriseBusy.set(true);
    try {
      await this.auth.removeCompanyLogo();
      this.logoPreview.set(null);
      this.logoPending.set(null);
      this.auth.notifyBrandingChanged();
      this.showToast(LOGO_REMOVED, 'success');
    } catch (failure) {
      this.showToast(failureText(failure, GENERIC_FAILURE), 'error');
    } finally {
      this.enterpriseBusy.set(false);
    }
  }

  async saveAdminProfile(): Promise<void> {
    const snapshot = this.profileSnapshot;
    if (snapshot === null) {
      this.showToast(PROFILE_NOT_LOADED, 'error');
      return;
    }
    const changes = accountChanges(snapshot, this.adminUsername, this.adminDisplayName);
    if (Object.keys(changes).length === 0) {
      this.showToast(ACCOUNT_UNCHANGED, 'info');
      return;
    }
    this.adminBusy.set(true);
    try {
      await this.auth.updateAdminProfile(changes);
      this.profileSnapshot = await this.auth.getAdminProfile();
      this.showToast(ACCOUNT_SAVED, 'success');
    } catch (failure) {
      this.showToast(failureText(failure, ACCOUNT_FAILED), 'error');
    } finally {
      this.adminBusy.set(false);
    }
  }

  async submitPasswordChange(): Promise<void> {
    const problem = passwordProblem(this.passwordNew, this.passwordConfirm);
    if (problem !== null) {
      this.showToast(problem.text, problem.kind);
      return;
    }
    this.passwordBusy.set(true);
    try {
      const reply = await this.auth.changePassword(this.passwordCurrent, this.passwordNew);
      if (reply.ok) {
        this.passwordCurrent = '';
        this.passwordNew = '';
        this.passwordConfirm = '';
        this.changeDetector.markForCheck();
        this.showToast(PASSWORD_CHANGED, 'success');
      } else {
        this.showToast(reply.message || PASSWORD_REFUSED, 'error');
      }
    } catch (failure) {
      this.showToast(failureText(failure, GENERIC_FAILURE), 'error');
    } finally {
      this.passwordBusy.set(false);
    }
  }
}
