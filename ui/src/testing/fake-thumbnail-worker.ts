import { ThumbnailAsked, ThumbnailMade } from '../app/shared/picture-thumbnail.messages';
import { THUMBNAIL_FROM, ThumbnailWorker } from '../app/shared/picture-thumbnails';

/** Stands in for a thumbnail worker: records what it is asked, answers when told. */
export class FakeWorker implements ThumbnailWorker {
  onmessage: ((event: MessageEvent<ThumbnailMade>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  readonly asked: ThumbnailAsked[] = [];
  ended = false;

  postMessage(message: ThumbnailAsked): void {
    this.asked.push(message);
  }

  terminate(): void {
    this.ended = true;
  }

  /** Answers the last question with this thumbnail (null: the picture could not be read). */
  answer(url: string | null): void {
    const { id } = this.asked[this.asked.length - 1];
    this.onmessage?.({ data: { id, url } } as MessageEvent<ThumbnailMade>);
  }

  fail(): void {
    this.onerror?.({} as ErrorEvent);
  }
}

/** A data URL long enough to be drawn from a thumbnail. */
export const largePicture = (mark: string) => `data:image/jpeg;base64,${mark}${'A'.repeat(THUMBNAIL_FROM)}`;
