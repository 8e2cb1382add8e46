import { HashLocationStrategy, LocationChangeListener, Location } from '@angular/common';
import { Injectable, inject } from '@angular/core';
import { WINDOW } from './browser.tokens';

/**
 * Addresses after the '#', as the router's own hash strategy writes them, still written when the
 * web view refuses to: WebKit throws a SecurityError at the 101st history.pushState() or
 * replaceState() within ten seconds, and the router then drops the navigation, leaving the screen
 * as it was. A refused address is written by moving to the fragment instead, which that count
 * leaves out. Such a move tells the page of a change of address, as going back would; the router
 * already stands there, and a navigation it started meanwhile would be cut short by it, so the
 * page's own moves are not passed on.
 */
@Injectable()
export class HeldHashLocationStrategy extends HashLocationStrategy {
  private readonly win = inject(WINDOW);
  /** The address of the page's own last move, while the page stands on it. */
  private ownMove: string | null = null;
  /** Set during a move: the web view tells of it before the move returns. */
  private moving = false;

  override onPopState(fn: LocationChangeListener): void {
    super.onPopState((event) => {
      if (this.moving || (this.ownMove !== null && this.win?.location.hash === this.ownMove)) return;
      this.ownMove = null;
      fn(event);
    });
  }

  override pushState(state: unknown, title: string, path: string, queryParams: string): void {
    this.held(() => super.pushState(state, title, path, queryParams), path, queryParams, (url) => this.win?.location.assign(url));
  }

  override replaceState(state: unknown, title: string, path: string, queryParams: string): void {
    this.held(() => super.replaceState(state, title, path, queryParams), path, queryParams, (url) => this.win?.location.replace(url));
  }

  private held(write: () => void, path: string, queryParams: string, move: (url: string) => void): void {
    try {
      write();
      this.ownMove = null;
    } catch (error) {
      if (!(error instanceof DOMException && error.name === 'SecurityError')) throw error;
      this.moving = true;
      try {
        // Never an empty address: moving to it would load the page again.
        move(this.prepareExternalUrl(path + Location.normalizeQueryParams(queryParams)) || '#');
      } finally {
        this.moving = false;
      }
      this.ownMove = this.win?.location.hash ?? null;
    }
  }
}
