import { TestBed } from '@angular/core/testing';
import { FakeWorker, largePicture } from '../../testing/fake-thumbnail-worker';
import { PictureThumbnails, THUMBNAIL_FROM, THUMBNAIL_WORKER, ThumbnailWorker } from './picture-thumbnails';

function thumbnailsWith(start: (() => ThumbnailWorker) | null): PictureThumbnails {
  TestBed.configureTestingModule({ providers: [{ provide: THUMBNAIL_WORKER, useValue: start }] });
  return TestBed.inject(PictureThumbnails);
}

describe('PictureThumbnails', () => {
  const rows = [
    { name: 'a small picture is drawn as it is', source: 'data:image/png;base64,AA==', workers: true, asIs: true },
    { name: 'a picture just below the bound is drawn as it is', source: 'x'.repeat(THUMBNAIL_FROM - 1), workers: true, asIs: true },
    { name: 'a large picture gets a thumbnail', source: largePicture('a'), workers: true, asIs: false },
    { name: 'without workers a large picture is drawn as it is', source: largePicture('a'), workers: false, asIs: true },
  ];
  for (const row of rows) {
    it(row.name, () => {
      const thumbnails = thumbnailsWith(row.workers ? () => new FakeWorker() : null);
      expect(thumbnails.drawnAsIs(row.source)).toBe(row.asIs);
    });
  }

  it('makes thumbnails four at a time in the order asked, each once, and ends each worker when none waits', async () => {
    const workers: FakeWorker[] = [];
    const thumbnails = thumbnailsWith(() => {
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    });
    const owners = Array.from({ length: 6 }, (_, i) => ({ i }));
    const made = owners.map((owner, i) => thumbnails.thumbnail(owner, largePicture(String(i)), 80));
    expect(thumbnails.thumbnail(owners[0], largePicture('0'), 80)).toBe(made[0]);
    expect(workers.length).toBe(4);
    expect(workers.map((w) => w.asked.map((a) => [a.source.slice(23, 24), a.width]))).toEqual(
      [[['0', 80]], [['1', 80]], [['2', 80]], [['3', 80]]]);
    workers[1].answer('data:image/png;base64,T1');
    expect(await made[1]).toBe('data:image/png;base64,T1');
    // The worker takes the next picture waiting; the others are not ended while pictures wait.
    expect(workers[1].asked.map((a) => a.source.slice(23, 24))).toEqual(['1', '4']);
    expect(workers.map((w) => w.ended)).toEqual([false, false, false, false]);
    workers[0].answer(null);  // not a picture it can read: drawn as it is
    expect(await made[0]).toBe(largePicture('0'));
    expect(workers[0].asked.map((a) => a.source.slice(23, 24))).toEqual(['0', '5']);
    for (const worker of [workers[2], workers[3], workers[1], workers[0]]) worker.answer('data:image/png;base64,T');
    await Promise.all(made);
    expect(workers.map((w) => w.ended)).toEqual([true, true, true, true]);
    expect(workers.length).toBe(4);
  });

  it('draws the pictures as they are once a worker fails or cannot start', async () => {
    const failing = new FakeWorker();
    let started = 0;
    const thumbnails = thumbnailsWith(() => {
      if (started++ > 0) throw new Error('refused');
      return failing;
    });
    const first = thumbnails.thumbnail({}, largePicture('a'), 80);
    const second = thumbnails.thumbnail({}, largePicture('b'), 80);
    expect(await second).toBe(largePicture('b'));  // its worker could not start
    failing.fail();
    expect(await first).toBe(largePicture('a'));
    expect(failing.ended).toBe(true);
    expect(thumbnails.drawnAsIs(largePicture('c'))).toBe(true);
  });
});
