import { Component } from '@angular/core';
import { LocationChangeListener, LocationStrategy, PlatformLocation } from '@angular/common';
import { TestBed } from '@angular/core/testing';
import { NavigationEnd, Router, provideRouter } from '@angular/router';
import { filter, take } from 'rxjs';
import { WINDOW } from './browser.tokens';
import { HeldHashLocationStrategy } from './hash-location';

@Component({ template: '' })
class ScreenComponent {}

const REFUSED = () => new DOMException('Attempt to use history.pushState() more than 100 times per 10 seconds', 'SecurityError');

/**
 * The web view's history and address: pushState and replaceState throw what `refusal` gives once
 * it is set; moves to a fragment always pass, and tell the page of the change before they return,
 * as WebKit does. Every write is recorded as [how, url]; `changed` tells the page that the address
 * changed, as the web view does again after a move, or after a step back.
 */
class FakeAddress {
  refusal: (() => Error) | null = null;
  hash = '';
  readonly writes: [string, string][] = [];
  private readonly listeners: LocationChangeListener[] = [];

  changed(hash: string): void {
    this.hash = hash;
    for (const listener of this.listeners) listener({ type: 'popstate', state: null });
  }

  readonly platform = this.platformOf(this);

  private platformOf(address: FakeAddress) {
    return {
      getBaseHrefFromDOM: () => '',
      getState: () => null,
      onPopState: (listener: LocationChangeListener) => {
        address.listeners.push(listener);
        return () => undefined;
      },
      onHashChange: () => () => undefined,
      href: 'tovalin://localhost/index.html',
      protocol: 'tovalin:',
      hostname: 'localhost',
      port: '',
      pathname: '/index.html',
      search: '',
      get hash() {
        return address.hash;
      },
      pushState: (_state: unknown, _title: string, url: string) => address.history('pushState', url),
      replaceState: (_state: unknown, _title: string, url: string) => address.history('replaceState', url),
      forward: () => undefined,
      back: () => undefined,
    };
  }

  readonly window = this.windowOf(this);

  private windowOf(address: FakeAddress) {
    return {
      location: {
        get hash() {
          return address.hash;
        },
        assign: (url: string) => address.moved('assign', url, true),
        replace: (url: string) => address.moved('replace', url, true),
      },
    };
  }

  history(how: string, url: string): void {
    if (this.refusal) throw this.refusal();
    this.moved(how, url);
  }

  moved(how: string, url: string, told = false): void {
    this.writes.push([how, url]);
    if (told) this.changed(url);
    else this.hash = url.startsWith('#') ? url : '';
  }
}

let address: FakeAddress;

function router(): Router {
  address = new FakeAddress();
  TestBed.configureTestingModule({
    providers: [
      provideRouter([
        { path: '', component: ScreenComponent },
        { path: 'products', component: ScreenComponent },
        { path: 'products/:id', component: ScreenComponent },
      ]),
      { provide: LocationStrategy, useClass: HeldHashLocationStrategy },
      { provide: PlatformLocation, useValue: address.platform },
      { provide: WINDOW, useValue: address.window },
    ],
  });
  const routes = TestBed.inject(Router);
  routes.setUpLocationChangeListener();
  return routes;
}

describe('HeldHashLocationStrategy', () => {
  const table = [
    { name: 'a new address, history open', refused: false, url: '/products/7', replaceUrl: false, written: ['pushState', '#/products/7'] },
    { name: 'a new address, history refused', refused: true, url: '/products/7', replaceUrl: false, written: ['assign', '#/products/7'] },
    { name: 'an address replaced, history open', refused: false, url: '/products?q=A4', replaceUrl: true, written: ['replaceState', '#/products?q=A4'] },
    { name: 'an address replaced, history refused', refused: true, url: '/products?q=A4', replaceUrl: true, written: ['replace', '#/products?q=A4'] },
    { name: 'the start screen, history refused', refused: true, url: '/', replaceUrl: false, written: ['assign', '#/'] },
  ];
  for (const row of table) {
    it(`reaches the screen and writes its address: ${row.name}`, async () => {
      const routes = router();
      await routes.navigateByUrl('/products');
      address.writes.length = 0;
      address.refusal = row.refused ? REFUSED : null;
      await expect(routes.navigateByUrl(row.url, { replaceUrl: row.replaceUrl })).resolves.toBe(true);
      expect([routes.url, address.writes]).toEqual([row.url, [row.written]]);
    });
  }

  it('passes on no news of its own moves, which would take the router back, and every other change of address', async () => {
    const routes = router();
    const ended = () => new Promise<void>((resolve) => routes.events.pipe(filter((e) => e instanceof NavigationEnd), take(1)).subscribe(() => resolve()));
    await routes.navigateByUrl('/products');
    address.refusal = REFUSED;
    await routes.navigateByUrl('/products/7');
    // The web view tells of the move to #/products/7 while the router goes on to the next screen.
    const next = routes.navigateByUrl('/products/8');
    address.changed('#/products/7');
    await expect(next).resolves.toBe(true);
    await new Promise((resolve) => setTimeout(resolve));
    expect([routes.url, address.hash]).toEqual(['/products/8', '#/products/8']);

    // A step back, which the page did not make, is followed.
    const back = ended();
    address.changed('#/products');
    await back;
    expect(routes.url).toBe('/products');
  });

  it('lets any other failure of the history through: nothing is moved then', async () => {
    const routes = router();
    await routes.navigateByUrl('/products');
    address.writes.length = 0;
    address.refusal = () => new TypeError('history gone');
    await expect(routes.navigateByUrl('/products/7')).rejects.toThrow('history gone');
    expect([routes.url, address.writes]).toEqual(['/products', []]);
  });
});
