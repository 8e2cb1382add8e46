/// <reference lib="webworker" />
// Makes the small picture of a list's row from a picture's data URL, away from the page's own
// thread: a phone's photo of 12 megapixels takes 0.3 to 1 s to decode, and 48 MB once decoded,
// where the row's box shows 40 pixels. The worker is ended once its work is done, which frees
// what decoding held.

import { ThumbnailAsked, ThumbnailMade } from './picture-thumbnail.messages';

addEventListener('message', (event: MessageEvent<ThumbnailAsked>) => {
  const { id, source, width } = event.data;
  thumbnail(source, width).then(
    (url) => postMessage({ id, url } satisfies ThumbnailMade),
    () => postMessage({ id, url: null } satisfies ThumbnailMade),
  );
});

/** A PNG data URL of the picture, `width` pixels wide, its shape kept. */
async function thumbnail(source: string, width: number): Promise<string> {
  const binary = atob(source.slice(source.indexOf(',') + 1));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  const picture = await createImageBitmap(new Blob([bytes]), { resizeWidth: width, resizeQuality: 'high' });
  const canvas = new OffscreenCanvas(picture.width, picture.height);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2d context');
  context.drawImage(picture, 0, 0);
  picture.close();
  return new FileReaderSync().readAsDataURL(await canvas.convertToBlob({ type: 'image/png' }));
}
