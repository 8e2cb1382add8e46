import { Component, DestroyRef, ElementRef, InjectionToken, computed, effect, inject, input, signal } from '@angular/core';
import { ImageOff, LucideAngularModule } from 'lucide-angular';
import { WINDOW } from '../core/browser.tokens';
import { ProductDetail } from '../core/models';
import { PictureThumbnails } from './picture-thumbnails';

/** The page's intersection observer, or null where there is none (every box then counts as in view). */
export const INTERSECTION_OBSERVER = new InjectionToken<typeof IntersectionObserver | null>('INTERSECTION_OBSERVER', {
  providedIn: 'root',
  factory: () => {
    const win = inject(WINDOW) as (Window & { IntersectionObserver?: typeof IntersectionObserver }) | null;
    return win?.IntersectionObserver ?? null;
  },
});

// The box's side in CSS pixels, and the thumbnail's width: twice as many, for screens of two pixels
// a point.
const BOX = 40;
const THUMBNAIL_WIDTH = 2 * BOX;
// A box this near the view is drawn as it comes, so that a short scroll finds it ready.
const NEAR_VIEW = '200px';

/**
 * A product's picture in a list's row: the picture when it is small, else its thumbnail, made off
 * the page's thread once the box comes near the view; the `ImageOff` icon when it has none. The
 * rows are drawn first, the pictures as they come.
 */
@Component({
  selector: 'app-product-picture',
  imports: [LucideAngularModule],
  host: { class: 'flex size-full items-center justify-center' },
  template: `
    @if (shown(); as url) {
      <img [src]="url" alt="Image produit" decoding="async" loading="lazy" class="size-full object-contain" />
    } @else if (!source()) {
      <lucide-icon [img]="ImageOff" [size]="16" />
    }
  `,
})
export class ProductPictureComponent {
  readonly detail = input.required<ProductDetail>();
  readonly source = computed(() => this.detail().image_data_url || null);
  readonly shown = signal<string | null>(null);
  private readonly nearView = signal(false);
  private readonly thumbnails = inject(PictureThumbnails);
  readonly ImageOff = ImageOff;

  constructor() {
    const Observer = inject(INTERSECTION_OBSERVER);
    if (Observer === null) {
      this.nearView.set(true);
    } else {
      const observer = new Observer(
        (entries) => {
          if (!entries.some((entry) => entry.isIntersecting)) return;
          this.nearView.set(true);
          observer.disconnect();
        },
        { rootMargin: NEAR_VIEW },
      );
      observer.observe(inject(ElementRef).nativeElement);
      inject(DestroyRef).onDestroy(() => observer.disconnect());
    }
    effect((onCleanup) => {
      const detail = this.detail();
      const source = this.source();
      if (source === null) {
        this.shown.set(null);
        return;
      }
      if (this.thumbnails.drawnAsIs(source)) {
        this.shown.set(source);
        return;
      }
      this.shown.set(null);
      if (!this.nearView()) return;
      let current = true;
      onCleanup(() => (current = false));
      void this.thumbnails.thumbnail(detail, source, THUMBNAIL_WIDTH).then((url) => {
        if (current) this.shown.set(url);
      });
    });
  }
}
