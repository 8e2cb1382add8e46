/** What the page asks of a thumbnail worker: the picture's data URL and the width wanted. */
export interface ThumbnailAsked {
  id: number;
  source: string;
  width: number;
}

/** The worker's answer: the small picture's data URL, or null when the picture cannot be read. */
export interface ThumbnailMade {
  id: number;
  url: string | null;
}
