/** Where a toast stands so that it covers no form field: the choice, apart from the page. */

export type ToastCorner = 'bottom-right' | 'top-right' | 'bottom-left' | 'top-left';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The toast's distance from the window's edges (and from the header above it), 1 rem. */
export const TOAST_MARGIN_PX = 16;

// Bottom-right first, where toasts stand when they cover nothing.
const CORNERS: readonly ToastCorner[] = ['bottom-right', 'top-right', 'bottom-left', 'top-left'];

export function cornerBox(
  corner: ToastCorner,
  size: { width: number; height: number },
  view: { width: number; height: number },
  top: number,
): Box {
  const left = corner.endsWith('right') ? view.width - TOAST_MARGIN_PX - size.width : TOAST_MARGIN_PX;
  const upper = corner.startsWith('top') ? top + TOAST_MARGIN_PX : view.height - TOAST_MARGIN_PX - size.height;
  return { left, top: upper, right: left + size.width, bottom: upper + size.height };
}

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/**
 * The first corner whose toast covers no form field, else the one covering the fewest; among
 * those, the one covering the fewest buttons. `top` is where the page's own area begins, below
 * the header that stays at the top.
 */
export function toastCorner(
  size: { width: number; height: number },
  view: { width: number; height: number },
  top: number,
  fields: Box[],
  buttons: Box[],
): ToastCorner {
  let best: ToastCorner = CORNERS[0];
  let bestScore = Infinity;
  for (const corner of CORNERS) {
    const box = cornerBox(corner, size, view, top);
    const score =
      fields.filter((f) => overlaps(box, f)).length * 1000 + buttons.filter((b) => overlaps(box, b)).length;
    if (score < bestScore) {
      best = corner;
      bestScore = score;
    }
    if (score === 0) break;
  }
  return best;
}
