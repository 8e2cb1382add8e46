import { Box, ToastPlace, toastPlacement } from './toast-placement';

// A window of 1024 x 768 under a header 53 pixels high, and a toast of 384 x 64.
const view = { width: 1024, height: 768 };
const size = { width: 384, height: 64 };
const header = 53;
const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height });
const bottomRight: ToastPlace = { side: 'right', bottom: 16 };

describe('toast placement', () => {
  const rows: { name: string; fields: Box[]; buttons: Box[]; place: ToastPlace }[] = [
    { name: 'nothing under it: 1 rem from the bottom-right corner', fields: [], buttons: [], place: bottomRight },
    { name: 'a field at the foot of the right column: just above it', fields: [box(520, 700, 471, 38)], buttons: [], place: { side: 'right', bottom: 72 } },
    { name: 'a field just beside it is not under it', fields: [box(16, 700, 600, 38)], buttons: [], place: bottomRight },
    { name: 'the right edge full of fields: the left edge', fields: [box(520, 60, 480, 708)], buttons: [], place: { side: 'left', bottom: 16 } },
    { name: 'fields on both edges but for a gap on the left', fields: [box(520, 60, 480, 708), box(0, 60, 500, 400), box(0, 540, 500, 228)], buttons: [], place: { side: 'left', bottom: 232 } },
    { name: 'a button moves it when a place without one is near', fields: [], buttons: [box(900, 700, 80, 30)], place: { side: 'right', bottom: 72 } },
    { name: 'fields everywhere: the place covering the fewest', fields: [box(0, 0, 1024, 768), box(0, 0, 1024, 400)], buttons: [], place: bottomRight },
    { name: 'a field counts more than buttons', fields: [box(0, 0, 1024, 768)], buttons: [box(0, 0, 1024, 700)], place: bottomRight },
    { name: 'never higher than 1 rem below the header', fields: [box(0, 134, 1024, 634)], buttons: [], place: { side: 'right', bottom: 635 } },
  ];
  for (const row of rows) {
    it(row.name, () => expect(toastPlacement(size, view, header, row.fields, row.buttons)).toEqual(row.place));
  }
});
