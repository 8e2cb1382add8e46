import { Component, OnInit, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Router } from '@angular/router';
import { AuthService } from '../../core/auth.service';
import { EmptiedFormDirective } from '../../shared/emptied-form.directive';

const MISSING_FIELDS = "Veuillez saisir l'identifiant et le mot de passe.";
const WRONG_CREDENTIALS = 'Identifiants incorrects.';
const CALL_FAILED = 'Erreur de connexion. Réessayez.';

@Component({
  selector: 'app-login',
  imports: [FormsModule, EmptiedFormDirective],
  templateUrl: './login.component.html',
})
export class LoginComponent implements OnInit {
  private readonly auth = inject(AuthService);
  private readonly router = inject(Router);

  username = '';
  password = '';
  readonly error = signal<string | null>(null);
  readonly loading = signal(false);
  readonly companyName = signal<string | null>(null);
  readonly companyLogoSafeUrl = signal<string | null>(null);

  async ngOnInit(): Promise<void> {
    try {
      const [logo, name] = await Promise.all([
        this.auth.getCompanyLogoUrl(),
        this.auth.getCompanyName(),
      ]);
      this.companyLogoSafeUrl.set(logo);
      this.companyName.set(name);
    } catch {
      this.companyLogoSafeUrl.set(null);
      this.companyName.set(null);
    }
  }

  async onSubmit(): Promise<void> {
    this.error.set(null);
    const username = this.username.trim();
    if (username === '' || this.password === '') {
      this.error.set(MISSING_FIELDS);
      return;
    }
    this.loading.set(true);
    try {
      // The password goes out exactly as typed: spaces may be part of it.
      const response = await this.auth.login(username, this.password);
      if (response.ok) {
        void this.router.navigateByUrl('/');
      } else {
        this.error.set(response.message ?? WRONG_CREDENTIALS);
      }
    } catch {
      this.error.set(CALL_FAILED);
    } finally {
      this.loading.set(false);
    }
  }
}
