import { Injectable, inject } from '@angular/core';
import { HOST_BRIDGE, WINDOW } from './browser.tokens';
import { DashboardStats, LoginResponse, AdminProfile } from './models';

const SIMULATED_TOKEN = 'sim-badge';
const NOT_SIMULATED = 'Commande non simulée hors de l’application\u00a0: ';

type Args = Record<string, unknown>;

/**
 * The one way into the back end. Inside the shell a failure becomes an Error carrying the back
 * end's text; in a plain browser every command is answered by a fixed simulation so that the
 * screens can be opened without a back end.
 */
@Injectable({ providedIn: 'root' })
export class HostBridgeService {
  private readonly locateBridge = inject(HOST_BRIDGE);
  private readonly win = inject(WINDOW);

  get isHosted(): boolean {
    return this.win !== null && this.locateBridge() !== null;
  }

  async invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
    try {
      const bridge = this.locateBridge();
      if (bridge === null) throw new Error('Bridge object missing');
      return (await bridge.invoke(cmd, withoutUndefined(args))) as T;
    } catch (failure) {
      console.warn(`Command ${cmd} failed:`, failure);
      if (this.isHosted) {
        throw new Error(failure instanceof Error ? failure.message : String(failure));
      }
      console.warn(`Command ${cmd}: no shell, the simulation answers.`);
      return (await this.fallback(cmd, args)) as T;
    }
  }

  async navigateTo(path: string): Promise<void> {
    if (!this.isHosted || this.win === null) return;
    const url = this.win.location.origin + (path.startsWith('/') ? path : `/${path}`);
    await this.invoke('webview_navigate', { url });
  }

  async fallback(cmd: string, args: Args = {}): Promise<unknown> {
    switch (cmd) {
      case 'is_first_run':
        return true;
      case 'create_initial_admin':
      case 'login':
        return { ok: true, message: null, token: SIMULATED_TOKEN } satisfies LoginResponse;
      case 'change_password': {
        const payload = args['payload'] as Args | undefined;
        const token = payload?.['token'];
        return {
          ok: true,
          message: null,
          token: typeof token === 'string' ? token : SIMULATED_TOKEN,
        } satisfies LoginResponse;
      }
      case 'check_session': {
        const token = args['token'];
        return typeof token === 'string' && token !== '' ? 1 : null;
      }
      case 'get_admin_profile':
        return { username: 'admin', display_name: 'Administrateur' } satisfies AdminProfile;
      case 'get_company_logo_path':
      case 'get_company_logo_data_url':
      case 'get_company_name':
      case 'product_get':
        return null;
      case 'set_company_logo':
      case 'remove_company_logo':
      case 'set_company_name':
      case 'update_admin_profile':
      case 'webview_navigate':
      case 'logout':
      case 'movement_invalidate':
      case 'category_update':
      case 'location_update':
      case 'product_update':
        return undefined;
      case 'categories_list':
      case 'locations_list':
      case 'suppliers_list':
      case 'beneficiaries_list':
      case 'dashboard_alerts':
      case 'products_list':
      case 'movements_list':
        return [];
      case 'dashboard_stats':
        return { total_products: 0, products_alert: 0, recent_movements_count: 0 } satisfies DashboardStats;
      case 'category_create':
      case 'location_create':
      case 'supplier_create':
      case 'beneficiary_create':
      case 'product_create':
      case 'movement_entree':
      case 'movement_sortie':
        return 1;
      default:
        throw new Error(NOT_SIMULATED + cmd);
    }
  }
}

/** What the shell's JSON encoding would send: keys holding undefined are left out, at any depth. */
function withoutUndefined(args: Args): Args {
  return JSON.parse(JSON.stringify(args)) as Args;
}
