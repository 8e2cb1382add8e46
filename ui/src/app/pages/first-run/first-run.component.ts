import { Component, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Router } from '@angular/router';
import { Eye, EyeOff, LucideAngularModule } from 'lucide-angular';
import { AuthService } from '../../core/auth.service';
import { HostBridgeService } from '../../core/host-bridge.service';
import { readChosenPicture } from '../../core/chosen-picture';
import { EmptiedFormDirective } from '../../shared/emptied-form.directive';

const MIN_PASSWORD_LENGTH = 6;
const MISSING_USERNAME = 'Veuillez saisir un identifiant.';
const PASSWORD_TOO_SHORT = 'Le mot de passe doit contenir au moins 6 caractères.';
const PASSWORDS_DIFFER = 'Les deux mots de passe ne correspondent pas.';
const CREATION_REFUSED = 'Erreur lors de la création du compte.';
const CALL_FAILED = 'Erreur. Réessayez.';
// Part of the back end's refusal when an administrator already exists.
const ALREADY_EXISTS = 'existe déjà';

/** Creates the one administrator account and records the organisation's name and logo. */
@Component({
  selector: 'app-first-run',
  imports: [FormsModule, LucideAngularModule, EmptiedFormDirective],
  templateUrl: './first-run.component.html',
})
export class FirstRunComponent {
  private readonly auth = inject(AuthService);
  private readonly bridge = inject(HostBridgeService);
  private readonly router = inject(Router);

  displayName = '';
  username = '';
  password = '';
  passwordConfirm = '';
  readonly error = signal<string | null>(null);
  readonly loading = signal(false);
  readonly showPassword = signal(false);
  readonly showPasswordConfirm = signal(false);
  readonly logoPreview = signal<string | null>(null);
  readonly logoBase64 = signal<string | null>(null);

  readonly Eye = Eye;
  readonly EyeOff = EyeOff;

  /** The header follows the name field as typed; input events refresh the view. */
  badge(): string {
    return this.displayName === ''
      ? 'EN'
      : Array.from(this.displayName).slice(0, 2).join('').toUpperCase();
  }

  onLogoChange(event: Event): void {
    readChosenPicture(event, (dataUrl) => {
      const marker = dataUrl.indexOf('base64,');
      this.logoPreview.set(dataUrl);
      this.logoBase64.set(marker === -1 ? dataUrl : dataUrl.slice(marker + 'base64,'.length));
    });
  }

  removeLogo(): void {
    this.logoPreview.set(null);
    this.logoBase64.set(null);
  }

  async onSubmit(): Promise<void> {
    this.error.set(null);
    const username = this.username.trim();
    if (username === '') {
      this.error.set(MISSING_USERNAME);
      return;
    }
    if (this.password.length < MIN_PASSWORD_LENGTH) {
      this.error.set(PASSWORD_TOO_SHORT);
      return;
    }
    if (this.password !== this.passwordConfirm) {
      this.error.set(PASSWORDS_DIFFER);
      return;
    }

    this.loading.set(true);
    const companyName = this.displayName.trim();
    try {
      const response = await this.auth.createInitialAdmin(
        username,
        this.password,
        companyName === '' ? null : companyName,
      );
      if (response.ok) {
        this.saveBranding(companyName);
        void this.router.navigateByUrl('/', { replaceUrl: true });
      } else if (response.message?.includes(ALREADY_EXISTS)) {
        void this.router.navigateByUrl('/login', { replaceUrl: true });
      } else {
        this.error.set(response.message ?? CREATION_REFUSED);
      }
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : '';
      this.error.set(message === '' ? CALL_FAILED : message);
    } finally {
      this.loading.set(false);
    }
  }

  // Started one after the other and not awaited: the account exists already, and the settings
  // screen can set the name and logo again if either fails. The simulation outside the shell
  // would store nothing, so the calls are skipped there.
  private saveBranding(companyName: string): void {
    if (!this.bridge.isHosted) return;
    const logo = this.logoBase64();
    if (logo !== null) this.auth.setCompanyLogo(logo).catch(() => undefined);
    if (companyName !== '') this.auth.setCompanyName(companyName).catch(() => undefined);
  }
}
