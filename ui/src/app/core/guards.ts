import { inject } from '@angular/core';
import { CanActivateFn, Router } from '@angular/router';
import { AuthService } from './auth.service';

const LOGIN_PATH = 'login';

/** The first-run screen only while no administrator exists. */
export const firstRunOnlyGuard: CanActivateFn = async () => {
  const router = inject(Router);
  const auth = inject(AuthService);
  try {
    return (await auth.isFirstRun()) ? true : router.parseUrl('/login');
  } catch {
    return router.parseUrl('/login');
  }
};

/**
 * Sends every visit to the first-run screen while no administrator exists. When the check itself
 * fails, the visit goes to the sign-in screen, and the sign-in route lets it through: sending it
 * to "/login" again would repeat the same failing check forever.
 */
export const firstRunRedirectGuard: CanActivateFn = async (route) => {
  const router = inject(Router);
  const auth = inject(AuthService);
  try {
    return (await auth.isFirstRun()) ? router.parseUrl('/first-run') : true;
  } catch {
    return route.routeConfig?.path === LOGIN_PATH ? true : router.parseUrl('/login');
  }
};

/** Signed-in screens only while the back end confirms the stored token. */
export const sessionGuard: CanActivateFn = async () => {
  const router = inject(Router);
  const auth = inject(AuthService);
  try {
    return (await auth.checkSession()) ? true : router.parseUrl('/login');
  } catch {
    return router.parseUrl('/login');
  }
};
