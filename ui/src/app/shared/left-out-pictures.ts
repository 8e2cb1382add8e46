import { ProductDetail } from '../core/models';

// Products named in the line on pictures left out; the others are counted.
const LEFT_OUT_NAMED = 3;

/**
 * The one line that says which products came without their pictures, too large for the window to
 * carry with the list; null when none did.
 */
export function leftOutPicturesLine(products: ProductDetail[]): string | null {
  const codes = products.filter((p) => p.left_out_image_size != null).map((p) => p.product.code);
  if (codes.length === 0) return null;
  const count = codes.length === 1 ? '1 image trop lourde' : `${codes.length} images trop lourdes`;
  const others = codes.length - LEFT_OUT_NAMED;
  const named = codes.slice(0, LEFT_OUT_NAMED).join(', ');
  const which = others <= 0 ? named : `${named} et ${others === 1 ? '1 autre' : `${others} autres`}`;
  return `Images non affichées : ${count} pour la fenêtre (${which}).`;
}
