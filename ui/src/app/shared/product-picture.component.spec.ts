import { TestBed } from '@angular/core/testing';
import { settled } from '../../testing/fake-bridge';
import { productRecord } from '../../testing/records';
import { ProductDetail } from '../core/models';
import { THUMBNAIL_WORKER } from './picture-thumbnails';
import { FakeWorker, largePicture } from '../../testing/fake-thumbnail-worker';
import { INTERSECTION_OBSERVER, ProductPictureComponent } from './product-picture.component';

/** Stands in for the page's intersection observer: the test says when the box comes near the view. */
class FakeObserver {
  static last: FakeObserver | null = null;
  observed: Element[] = [];
  constructor(private readonly callback: (entries: { isIntersecting: boolean }[]) => void) {
    FakeObserver.last = this;
  }
  observe(element: Element): void {
    this.observed.push(element);
  }
  disconnect(): void {
    this.observed = [];
  }
  comeIntoView(): void {
    this.callback([{ isIntersecting: true }]);
  }
}

async function show(detail: ProductDetail, workers: FakeWorker[]) {
  TestBed.configureTestingModule({
    providers: [
      { provide: INTERSECTION_OBSERVER, useValue: FakeObserver },
      { provide: THUMBNAIL_WORKER, useValue: () => (workers.push(new FakeWorker()), workers[workers.length - 1]) },
    ],
  });
  const fixture = TestBed.createComponent(ProductPictureComponent);
  fixture.componentRef.setInput('detail', detail);
  await fixture.whenStable();
  const element = fixture.nativeElement as HTMLElement;
  const src = () => element.querySelector('img')?.getAttribute('src') ?? null;
  return { fixture, element, src };
}

describe('ProductPictureComponent', () => {
  it('draws a small picture as it is, at once, decoded off the drawing of the rows', async () => {
    const { element, src } = await show(productRecord(1, {}, { image_data_url: 'data:image/png;base64,AA==' }), []);
    expect(src()).toBe('data:image/png;base64,AA==');
    expect(['decoding', 'loading', 'alt'].map((name) => element.querySelector('img')?.getAttribute(name))).toEqual(['async', 'lazy', 'Image produit']);
  });

  it('shows the no-picture icon for a product without one', async () => {
    const { element, src } = await show(productRecord(1), []);
    expect([src(), element.querySelector('lucide-icon') !== null]).toEqual([null, true]);
  });

  it('draws a large picture from its thumbnail, made only once the box comes near the view', async () => {
    const workers: FakeWorker[] = [];
    const { fixture, element, src } = await show(productRecord(1, {}, { image_data_url: largePicture('a') }), workers);
    expect([src(), element.querySelector('lucide-icon'), workers.length]).toEqual([null, null, 0]);
    FakeObserver.last?.comeIntoView();
    await fixture.whenStable();
    expect(workers.length).toBe(1);
    expect(workers[0].asked[0].width).toBe(80);
    workers[0].answer('data:image/png;base64,SMALL');
    await settled(fixture);
    expect(src()).toBe('data:image/png;base64,SMALL');
  });
});
