import { Injectable, InjectionToken, inject } from '@angular/core';
import { WINDOW } from '../core/browser.tokens';
import { ThumbnailAsked, ThumbnailMade } from './picture-thumbnail.messages';

/** What the page uses of a thumbnail worker. */
export interface ThumbnailWorker {
  onmessage: ((event: MessageEvent<ThumbnailMade>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: ThumbnailAsked): void;
  terminate(): void;
}

/** Starts a thumbnail worker; null where the page cannot draw pictures in a worker. */
export const THUMBNAIL_WORKER = new InjectionToken<(() => ThumbnailWorker) | null>('THUMBNAIL_WORKER', {
  providedIn: 'root',
  factory: () => {
    const win = inject(WINDOW);
    if (!win || typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null;
    return () => new Worker(new URL('./picture-thumbnail.worker', import.meta.url), { type: 'module' });
  },
});

/**
 * Pictures from this many characters of data URL on (a file of about 190 KB) are drawn from a
 * thumbnail: a phone's photo decoded for a box of 40 pixels held the page's thread for most of a
 * second and 48 MB, each. Smaller ones are drawn as they are.
 */
export const THUMBNAIL_FROM = 256 * 1024;
// Workers at once: more decode more pictures side by side (a page of the list shows five by default), each
// holding a decoded photo meanwhile.
const WORKERS = 4;

interface Task {
  source: string;
  width: number;
  done: (url: string) => void;
}

/**
 * Small copies of large pictures, made in workers off the page's thread, a few at a time, in the
 * order asked; each worker is ended when no picture waits. A picture that cannot be copied is
 * drawn as it is. Each owner's copy is kept while the owner (a product of the list held) lives.
 */
@Injectable({ providedIn: 'root' })
export class PictureThumbnails {
  private readonly startWorker = inject(THUMBNAIL_WORKER);
  private readonly made = new WeakMap<object, Promise<string>>();
  private readonly waiting: Task[] = [];
  private running = 0;
  private asked = 0;
  // Set when a worker cannot start or fails: the pictures are then drawn as they are.
  private failed = false;

  /** Whether the picture is drawn as it is: small, or where no thumbnail can be made. */
  drawnAsIs(source: string): boolean {
    return source.length < THUMBNAIL_FROM || this.startWorker === null || this.failed;
  }

  /** `owner`'s picture `source`, `width` pixels wide: its thumbnail, or itself when none is made. */
  thumbnail(owner: object, source: string, width: number): Promise<string> {
    let made = this.made.get(owner);
    if (!made) {
      made = new Promise<string>((done) => this.waiting.push({ source, width, done }));
      this.made.set(owner, made);
      this.work();
    }
    return made;
  }

  private work(): void {
    while (this.running < WORKERS && this.waiting.length > 0) {
      const task = this.waiting.shift() as Task;
      if (this.failed || this.startWorker === null) {
        task.done(task.source);
        continue;
      }
      let worker: ThumbnailWorker;
      try {
        worker = this.startWorker();
      } catch {
        this.failed = true;
        task.done(task.source);
        continue;
      }
      this.running++;
      this.run(worker, task);
    }
  }

  /** The worker takes tasks until none waits, then ends. */
  private run(worker: ThumbnailWorker, first: Task): void {
    let task = first;
    let id = 0;
    const give = () => {
      id = ++this.asked;
      worker.postMessage({ id, source: task.source, width: task.width });
    };
    const end = () => {
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      this.running--;
      this.work();
    };
    worker.onmessage = (event) => {
      if (event.data.id !== id) return;
      task.done(event.data.url ?? task.source);
      const next = this.waiting.shift();
      if (next === undefined || this.failed) {
        if (next) this.waiting.unshift(next);
        end();
        return;
      }
      task = next;
      give();
    };
    worker.onerror = () => {
      this.failed = true;
      task.done(task.source);
      end();
    };
    give();
  }
}
