import { ApplicationRef, Component, OnDestroy, OnInit, computed, inject, signal } from '@angular/core';
import { RouterLink, RouterLinkActive, RouterOutlet } from '@angular/router';
import {
  ArrowLeftRight,
  FileText,
  LayoutDashboard,
  LogOut,
  LucideAngularModule,
  Package,
  Settings,
} from 'lucide-angular';
import { Subscription } from 'rxjs';
import { AuthService } from '../core/auth.service';
import { IdleService } from '../core/idle.service';

const DEFAULT_TITLE = 'Gestion de stock';
const DEFAULT_BADGE = 'TO';

/** The frame of every signed-in screen: header with branding, navigation and sign-out. */
@Component({
  selector: 'app-dashboard',
  imports: [RouterOutlet, RouterLink, RouterLinkActive, LucideAngularModule],
  templateUrl: './dashboard.component.html',
})
export class DashboardComponent implements OnInit, OnDestroy {
  private readonly auth = inject(AuthService);
  // Requested here so that the inactivity timer starts with the first signed-in screen.
  private readonly idle = inject(IdleService);

  readonly companyName = signal<string | null>(null);
  readonly companyLogoUrl = signal<string | null>(null);

  readonly title = computed(() => this.companyName() || DEFAULT_TITLE);
  readonly badge = computed(() => {
    const name = this.companyName();
    return name ? Array.from(name).slice(0, 2).join('').toUpperCase() : DEFAULT_BADGE;
  });

  readonly LayoutDashboard = LayoutDashboard;
  readonly Package = Package;
  readonly ArrowLeftRight = ArrowLeftRight;
  readonly FileText = FileText;
  readonly Settings = Settings;
  readonly LogOut = LogOut;

  // Entries drop out as the window narrows (sm 40 rem, md 48 rem, lg 64 rem); "Tableau" is marked
  // only on "/" itself, the others also on the addresses below them.
  readonly navigation = [
    { text: 'Tableau', path: '/', icon: LayoutDashboard, exact: true, shown: 'hidden md:flex', label: '' },
    { text: 'Produits', path: '/products', icon: Package, exact: false, shown: 'hidden sm:flex', label: '' },
    { text: 'Mouvements', path: '/movements', icon: ArrowLeftRight, exact: false, shown: 'hidden lg:flex', label: '' },
    { text: 'Rapports', path: '/reports', icon: FileText, exact: false, shown: 'hidden md:flex', label: '' },
    { text: 'Paramètres', path: '/settings', icon: Settings, exact: false, shown: 'flex', label: 'hidden sm:inline' },
  ];

  private brandingChanges: Subscription | null = null;
  private destroyed = false;

  constructor() {
    // Drawn in the task that enters the shell rather than at the next frame: the screen of its
    // outlet is then created at once and starts its calls, and the first frame painted holds the
    // shell and that screen together instead of the shell alone.
    const application = inject(ApplicationRef);
    queueMicrotask(() => {
      if (!this.destroyed) application.tick();
    });
  }

  async ngOnInit(): Promise<void> {
    await this.loadBranding();
    // Follow later changes only after the first load, and not once the shell has gone.
    if (!this.destroyed) {
      this.brandingChanges = this.auth.brandingChanged$.subscribe(() => void this.loadBranding());
    }
  }

  ngOnDestroy(): void {
    this.destroyed = true;
    this.brandingChanges?.unsubscribe();
  }

  async loadBranding(): Promise<void> {
    try {
      const [name, logo] = await Promise.all([
        this.auth.getCompanyName(),
        this.auth.getCompanyLogoUrl(),
      ]);
      this.companyName.set(name);
      this.companyLogoUrl.set(logo);
    } catch {
      this.companyName.set(null);
      this.companyLogoUrl.set(null);
    }
  }

  /** Not awaited: a failed sign-out reaches the global error listeners. */
  logout(): void {
    void this.auth.logout();
  }
}
