/**
 * The text a screen shows for a failed call: the back end's own text when the failure carries one
 * (the bridge service turns every failure into an Error with that text), else the screen's fallback.
 */
export function failureText(failure: unknown, fallback: string): string {
  if (failure instanceof Error && failure.message !== '') return failure.message;
  if (typeof failure === 'string' && failure !== '') return failure;
  return fallback;
}
