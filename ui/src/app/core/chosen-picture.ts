/**
 * Reads the picture chosen in a file input as a data URL and hands it to `use`; a file that is not
 * an image is ignored. The input is emptied at once, so that choosing the same file again, after a
 * removal, is a new change.
 */
export function readChosenPicture(event: Event, use: (dataUrl: string) => void): void {
  const input = event.target as HTMLInputElement | null;
  const file = input?.files?.[0];
  if (input) input.value = '';
  if (!file || !file.type.startsWith('image/')) return;
  const reader = new FileReader();
  reader.onload = () => {
    if (typeof reader.result === 'string') use(reader.result);
  };
  reader.readAsDataURL(file);
}
