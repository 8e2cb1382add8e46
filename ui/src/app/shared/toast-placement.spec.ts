import { Box, cornerBox, toastCorner } from './toast-placement';

// A window of 1024 x 768 under a header 53 pixels high, and a toast of 384 x 64.
const view = { width: 1024, height: 768 };
const size = { width: 384, height: 64 };
const header = 53;
const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height });

describe('toast placement', () => {
  it('stands 1 rem from the corners, below the header at the top', () => {
    expect(cornerBox('bottom-right', size, view, header)).toEqual(box(624, 688, 384, 64));
    expect(cornerBox('top-right', size, view, header)).toEqual(box(624, 69, 384, 64));
    expect(cornerBox('bottom-left', size, view, header)).toEqual(box(16, 688, 384, 64));
    expect(cornerBox('top-left', size, view, header)).toEqual(box(16, 69, 384, 64));
  });

  const rows: { name: string; fields: Box[]; buttons: Box[]; corner: string }[] = [
    { name: 'nothing under it: bottom-right', fields: [], buttons: [], corner: 'bottom-right' },
    { name: 'a field at the bottom right: top-right', fields: [box(528, 700, 480, 38)], buttons: [], corner: 'top-right' },
    { name: 'fields at both right corners: bottom-left', fields: [box(528, 700, 480, 38), box(528, 80, 480, 38)], buttons: [], corner: 'bottom-left' },
    { name: 'a full-width field at the bottom and one at the top right: top-left', fields: [box(16, 700, 992, 38), box(528, 80, 480, 38)], buttons: [], corner: 'top-left' },
    { name: 'a field just beside it is not under it', fields: [box(16, 700, 600, 38)], buttons: [], corner: 'bottom-right' },
    { name: 'a button only, where another corner is free: moves', fields: [], buttons: [box(900, 700, 80, 30)], corner: 'top-right' },
    { name: 'fields everywhere: the corner covering the fewest', fields: [box(0, 60, 1024, 30), box(0, 100, 1024, 20), box(0, 680, 500, 80), box(600, 680, 50, 80), box(700, 680, 50, 80)], buttons: [], corner: 'bottom-left' },
    { name: 'a field counts more than buttons; then the fewest buttons', fields: [box(528, 700, 480, 38)], buttons: [box(624, 69, 100, 20), box(730, 69, 100, 20), box(16, 69, 100, 20), box(16, 700, 100, 20)], corner: 'bottom-left' },
  ];
  for (const row of rows) {
    it(row.name, () => expect(toastCorner(size, view, header, row.fields, row.buttons)).toBe(row.corner));
  }
});
