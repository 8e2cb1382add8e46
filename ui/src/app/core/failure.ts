/**
 * The text a failed call carries: inside the shell an Error holding the back end's text. A failure
 * without a text gives the caller's fixed one.
 */
export function failureText(failure: unknown, fallback: string): string {
  const text = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : '';
  return text !== '' ? text : fallback;
}
