/** Where a toast stands so that it covers no form field: the choice, apart from the page. */

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The toast's distance from the window's edges (and from the header above it), 1 rem. */
export const TOAST_MARGIN_PX = 16;
// How far apart the heights tried along an edge are.
const STEP_PX = 8;

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/** Where a toast stands: 1 rem from one side edge, and how far above the window's bottom. */
export interface ToastPlace {
  side: 'right' | 'left';
  bottom: number;
}

/**
 * The toast's place: 1 rem from the right edge and the bottom when it covers no form field there;
 * else the lowest place up the right edge, then up the left one, where it covers none; where every
 * place covers one, the place covering the fewest. Among places covering no field, one covering no
 * button is taken first. `top` is where the page's own area begins, below the header that stays
 * at the top.
 */
export function toastPlacement(
  size: { width: number; height: number },
  view: { width: number; height: number },
  top: number,
  fields: Box[],
  buttons: Box[],
): ToastPlace {
  const lowest = view.height - TOAST_MARGIN_PX - size.height;
  const highest = Math.min(lowest, top + TOAST_MARGIN_PX);
  let best: ToastPlace = { side: 'right', bottom: TOAST_MARGIN_PX };
  let bestScore = Infinity;
  const heights: number[] = [];
  for (let y = lowest; y > highest; y -= STEP_PX) heights.push(y);
  heights.push(highest);
  for (const side of ['right', 'left'] as const) {
    const left = side === 'right' ? view.width - TOAST_MARGIN_PX - size.width : TOAST_MARGIN_PX;
    for (const y of heights) {
      const box = { left, top: y, right: left + size.width, bottom: y + size.height };
      const score =
        fields.filter((f) => overlaps(box, f)).length * 1000 + buttons.filter((b) => overlaps(box, b)).length;
      if (score < bestScore) {
        best = { side, bottom: view.height - box.bottom };
        bestScore = score;
        if (score === 0) return best;
      }
    }
  }
  return best;
}
