import { Routes } from '@angular/router';
import { firstRunOnlyGuard, firstRunRedirectGuard, sessionGuard } from './core/guards';
import { FirstRunComponent } from './pages/first-run/first-run.component';
import { HomeComponent } from './pages/home/home.component';
import { LoginComponent } from './pages/login/login.component';
import { DashboardComponent } from './shell/dashboard.component';

export const routes: Routes = [
  { path: 'first-run', component: FirstRunComponent, canActivate: [firstRunOnlyGuard] },
  { path: 'login', component: LoginComponent, canActivate: [firstRunRedirectGuard] },
  {
    path: '',
    component: DashboardComponent,
    canActivate: [firstRunRedirectGuard, sessionGuard],
    children: [
      { path: '', component: HomeComponent },
      {
        path: 'products',
        loadComponent: () =>
          import('./pages/products/products-list.component').then((m) => m.ProductsListComponent),
      },
      {
        // "new" opens the form in create mode. One route for both modes, so that the form stays
        // on screen when it moves to the address of the product it has just created.
        path: 'products/:id',
        loadComponent: () =>
          import('./pages/product-form/product-form.component').then((m) => m.ProductFormComponent),
      },
      {
        path: 'movements',
        loadComponent: () =>
          import('./pages/movements/movements-list.component').then((m) => m.MovementsListComponent),
      },
      {
        path: 'reports',
        loadComponent: () =>
          import('./pages/reports/reports-page.component').then((m) => m.ReportsPageComponent),
      },
      {
        path: 'settings',
        loadComponent: () =>
          import('./pages/settings/settings-page.component').then((m) => m.SettingsPageComponent),
      },
    ],
  },
  { path: '**', redirectTo: '' },
];
