/**
 * What a number field's text holds. The fields are plain text boxes read here, not number inputs:
 * a number input reads its text through the system's locale and, under one that writes decimals
 * with a point, turns "2,5" into an empty value without a word.
 */
export type DecimalText =
  | { kind: 'empty' }
  | { kind: 'number'; value: number }
  | { kind: 'invalid'; tooLarge?: true };

// Digits with at most one decimal separator, a comma or a point, and an optional sign.
const DECIMAL = /^[+-]?(\d+([.,]\d*)?|[.,]\d+)$/;

/**
 * "2,5", "2.5" and " 2 " are numbers whatever the locale; "" is empty; anything else is invalid,
 * and so are digits beyond the largest number (`tooLarge`): they would read as Infinity, which the
 * bridge sends as null.
 */
export function readDecimal(text: string | null): DecimalText {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return { kind: 'empty' };
  if (!DECIMAL.test(trimmed)) return { kind: 'invalid' };
  const value = Number(trimmed.replace(',', '.'));
  return Number.isFinite(value) ? { kind: 'number', value } : { kind: 'invalid', tooLarge: true };
}

/** The text a number field starts from: plain, with a point, as the screens write numbers. */
export function decimalText(value: number | null): string {
  return value === null ? '' : String(value);
}
