import { productRecord } from '../../testing/records';
import { leftOutPicturesLine } from './left-out-pictures';

const detail = productRecord;

describe('the line on pictures left out', () => {
  const leftOut = (id: number) => detail(id, {}, { image_path: `/images/product_${id}.png`, left_out_image_size: 4_000_000 });
  const rows = [
    { name: 'none left out', products: [detail(1), detail(2)], expected: null },
    { name: 'one', products: [detail(1), leftOut(2)], expected: 'Images non affichées : 1 image trop lourde pour la fenêtre (P2).' },
    { name: 'three, all named', products: [leftOut(3), detail(1), leftOut(4), leftOut(2)], expected: 'Images non affichées : 3 images trop lourdes pour la fenêtre (P3, P4, P2).' },
    { name: 'four: three named, one more', products: [1, 2, 3, 4].map(leftOut), expected: 'Images non affichées : 4 images trop lourdes pour la fenêtre (P1, P2, P3 et 1 autre).' },
    { name: 'many', products: Array.from({ length: 12 }, (_, i) => leftOut(i + 1)), expected: 'Images non affichées : 12 images trop lourdes pour la fenêtre (P1, P2, P3 et 9 autres).' },
  ];
  for (const row of rows) {
    it(row.name, () => expect(leftOutPicturesLine(row.products)).toBe(row.expected));
  }
});
