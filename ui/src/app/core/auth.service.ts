import { Injectable, computed, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { Subject } from 'rxjs';
import { LOCAL_STORAGE } from './browser.tokens';
import { HostBridgeService } from './host-bridge.service';
import { AdminProfile, LoginResponse } from './models';

const TOKEN_KEY = 'stock_session_token';
const SESSION_REQUIRED = 'Session requise.';

export interface AdminProfileChanges {
  username?: string;
  display_name?: string | null;
}

/**
 * Sign-in state and every command about the session, the administrator account and the
 * organisation's name and logo. The token survives restarts in local storage until it is signed
 * out or refused by the back end.
 */
@Injectable({ providedIn: 'root' })
export class AuthService {
  private readonly bridge = inject(HostBridgeService);
  private readonly storage = inject(LOCAL_STORAGE);
  private readonly router = inject(Router);

  private readonly tokenSignal = signal<string | null>(this.getStoredToken());
  readonly token = this.tokenSignal.asReadonly();
  readonly isLoggedIn = computed(() => {
    const token = this.token();
    return token !== null && token !== '';
  });

  private readonly brandingChanges = new Subject<void>();
  readonly brandingChanged$ = this.brandingChanges.asObservable();

  isFirstRun(): Promise<boolean> {
    return this.bridge.invoke<boolean>('is_first_run');
  }

  async createInitialAdmin(
    username: string,
    password: string,
    displayName?: string | null,
  ): Promise<LoginResponse> {
    const response = await this.bridge.invoke<LoginResponse>('create_initial_admin', {
      payload: { username, password, display_name: displayName ?? null },
    });
    this.keepIssuedToken(response);
    return response;
  }

  async login(username: string, password: string): Promise<LoginResponse> {
    const response = await this.bridge.invoke<LoginResponse>('login', {
      payload: { username, password },
    });
    this.keepIssuedToken(response);
    return response;
  }

  /** Closes the session on the back end, then forgets it here; a failed command keeps both. */
  async logout(): Promise<void> {
    await this.bridge.invoke('logout', this.tokenArgument());
    this.setToken(null);
    void this.router.navigateByUrl('/login');
  }

  /** True when the back end knows the stored token; a refused token is removed. */
  async checkSession(): Promise<boolean> {
    const userId = await this.bridge.invoke<number | null | undefined>(
      'check_session',
      this.tokenArgument(),
    );
    if (userId === null || userId === undefined) {
      this.setToken(null);
      return false;
    }
    return true;
  }

  getAdminProfile(): Promise<AdminProfile | null> {
    return this.bridge.invoke<AdminProfile | null>('get_admin_profile', this.tokenArgument());
  }

  async updateAdminProfile(changes: AdminProfileChanges): Promise<void> {
    const token = this.requireToken();
    const username = changes.username?.trim();
    await this.bridge.invoke('update_admin_profile', {
      payload: {
        token,
        username: username === '' ? undefined : username,
        display_name: changes.display_name,
      },
    });
  }

  async changePassword(currentPassword: string, newPassword: string): Promise<LoginResponse> {
    const token = this.requireToken();
    return this.bridge.invoke<LoginResponse>('change_password', {
      payload: { token, current_password: currentPassword, new_password: newPassword },
    });
  }

  async setCompanyName(name: string): Promise<void> {
    await this.bridge.invoke('set_company_name', { payload: { name } });
  }

  /** Takes a whole data URL or the bare base64 text; the back end reads both. */
  async setCompanyLogo(imageBase64: string): Promise<void> {
    await this.bridge.invoke('set_company_logo', { payload: { image_base64: imageBase64 } });
  }

  async removeCompanyLogo(): Promise<void> {
    await this.bridge.invoke('remove_company_logo');
  }

  getCompanyName(): Promise<string | null> {
    return this.bridge.invoke<string | null>('get_company_name');
  }

  getCompanyLogoUrl(): Promise<string | null> {
    return this.bridge.invoke<string | null>('get_company_logo_data_url');
  }

  getCompanyLogoPath(): Promise<string | null> {
    return this.bridge.invoke<string | null>('get_company_logo_path');
  }

  notifyBrandingChanged(): void {
    this.brandingChanges.next();
  }

  /** Storage first, so that the signal never shows a token the next start would not find. */
  private setToken(token: string | null): void {
    if (typeof token === 'string' && token !== '') {
      this.storage.setItem(TOKEN_KEY, token);
    } else {
      this.storage.removeItem(TOKEN_KEY);
    }
    this.tokenSignal.set(token);
  }

  private getStoredToken(): string | null {
    try {
      return this.storage.getItem(TOKEN_KEY);
    } catch {
      return null;
    }
  }

  private keepIssuedToken(response: LoginResponse): void {
    if (response.ok && typeof response.token === 'string' && response.token !== '') {
      this.setToken(response.token);
    }
  }

  /** The `token` argument of the session commands: left out when no token is held. */
  private tokenArgument(): { token?: string } {
    const token = this.token();
    return token === null ? {} : { token };
  }

  private requireToken(): string {
    const token = this.token();
    if (token === null || token === '') throw new Error(SESSION_REQUIRED);
    return token;
  }
}
