import { decimalText, readDecimal } from './decimal-text';

describe('readDecimal', () => {
  const rows: { text: string | null; expected: ReturnType<typeof readDecimal> }[] = [
    { text: '2,5', expected: { kind: 'number', value: 2.5 } },
    { text: '2.5', expected: { kind: 'number', value: 2.5 } },
    { text: ' 2 ', expected: { kind: 'number', value: 2 } },
    { text: ',5', expected: { kind: 'number', value: 0.5 } },
    { text: '3,', expected: { kind: 'number', value: 3 } },
    { text: '-1,25', expected: { kind: 'number', value: -1.25 } },
    { text: '0', expected: { kind: 'number', value: 0 } },
    { text: '', expected: { kind: 'empty' } },
    { text: '   ', expected: { kind: 'empty' } },
    { text: null, expected: { kind: 'empty' } },
    { text: 'abc', expected: { kind: 'invalid' } },
    { text: '2,5,1', expected: { kind: 'invalid' } },
    { text: '1 000', expected: { kind: 'invalid' } },
    { text: '1e3', expected: { kind: 'invalid' } },
    { text: '2,5 kg', expected: { kind: 'invalid' } },
    { text: ',', expected: { kind: 'invalid' } },
    { text: 'Infinity', expected: { kind: 'invalid' } },
    // A number of 309 digits, and one of 310, past the largest double.
    { text: '1' + '0'.repeat(308), expected: { kind: 'number', value: 1e308 } },
    { text: '1' + '0'.repeat(309), expected: { kind: 'invalid', tooLarge: true } },
    { text: '-' + '9'.repeat(400) + ',5', expected: { kind: 'invalid', tooLarge: true } },
  ];
  for (const row of rows) {
    it(`reads ${JSON.stringify(row.text)}`, () => expect(readDecimal(row.text)).toEqual(row.expected));
  }

  it('writes a stored number back with a point, an empty value as nothing', () => {
    expect([decimalText(7.5), decimalText(0), decimalText(null)]).toEqual(['7.5', '0', '']);
  });
});
