/* The layout page's arithmetic, without a page: snapping to a grid,
   guides to other items' edges, the band a point lands in, the resize
   edge under the pointer and the report's units. Rectangles are plain
   objects ({left, top, right, bottom, width, height}). Pure, so node
   tests it. */

/* How far a pointer moves before a press becomes a drag. */
export const DRAG_THRESHOLD = 3;

export function clamp(value, min, max) {
  if (min !== null && value < min) {
    value = min;
  }
  if (max !== null && value > max) {
    value = max;
  }
  return value;
}

/* Whether a pointer pressed at (startX, startY) and now at (x, y) has gone
   far enough to be a drag rather than a click. */
export function pastDragThreshold(x, y, startX, startY) {
  return Math.abs(x - startX) >= DRAG_THRESHOLD || Math.abs(y - startY) >= DRAG_THRESHOLD;
}

export function snapTo(value, step) {
  return Math.round(value / step) * step;
}

/* The smallest shift (at most limit) that lines one of the moving edges up
   with one of the targets, with the line it makes; null for none. */
export function nearestGuide(edges, targets, limit) {
  let best = null;
  for (const edge of edges) {
    for (const target of targets) {
      const shift = target - edge;
      if (Math.abs(shift) <= limit && (!best || Math.abs(shift) < Math.abs(best.shift))) {
        best = { shift: shift, line: target };
      }
    }
  }
  return best;
}

/* Of sections ({rect}), the one whose box holds the height y, else the
   nearest one; null when there are none. */
export function sectionAt(sections, y) {
  let best = null;
  let bestDistance = Infinity;
  for (const section of sections) {
    const r = section.rect;
    if (y >= r.top && y < r.bottom) {
      return section;
    }
    const distance = y < r.top ? r.top - y : y - r.bottom;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = section;
    }
  }
  return best;
}

/* Which resize edge of a box (its rectangle) a point is on: 'se', 'e', 's'
   or ''. The corner grip of a selected item stands a little outside it; an
   edge of an item thinner than 8 pixels moves it rather than resizing. */
export function resizeEdge(rect, x, y, edgeSize = 6) {
  const zoneX = Math.max(3, Math.min(edgeSize, rect.width / 4));
  const zoneY = Math.max(3, Math.min(edgeSize, rect.height / 4));
  const nearRight = rect.width >= 8 && x >= rect.right - zoneX && x <= rect.right + 5;
  const nearBottom = rect.height >= 8 && y >= rect.bottom - zoneY && y <= rect.bottom + 5;
  if (nearRight && nearBottom) {
    return 'se';
  }
  if (nearRight && y >= rect.top) {
    return 'e';
  }
  if (nearBottom && x >= rect.left) {
    return 's';
  }
  return '';
}

/* The grid a section's picture gives by its name: the report's grid
   pictures are named by their cell size ("20x20.gif"); null for another
   name (its own size then tells, once it has loaded). */
export function gridFromPictureName(url) {
  const name = decodeURIComponent(String(url).split('/').pop());
  const size = /(\d+)\s*x\s*(\d+)/i.exec(name);
  if (size && Number(size[1]) > 1 && Number(size[2]) > 1) {
    return { x: Number(size[1]), y: Number(size[2]) };
  }
  return null;
}

/* The address inside a CSS url(...) value, or null. */
export function cssUrl(value) {
  const match = /url\(\s*["']?([^"')]*)["']?\s*\)/.exec(value || '');
  return match ? match[1] : null;
}

/* The report's unit of section heights, as a section's status text shows
   it ("...  (8mm)'"); 'px' when it shows none. */
export function unitOfStatus(text) {
  const unit = /\(\s*[\d.]+\s*([a-z%]*)\s*\)'\s*$/i.exec(text || '');
  return unit && unit[1] ? unit[1] : 'px';
}

/* A height in pixels in the report's unit, rounded as the unit wants it. */
export function pixelsInUnit(pixels, unit) {
  const factor = { mm: 25.4 / 96, cm: 2.54 / 96, in: 1 / 96, pt: 0.75 }[unit];
  if (!factor) {
    return String(Math.round(pixels));
  }
  return String(Number((pixels * factor).toFixed(unit === 'in' ? 2 : 1)));
}

/* A place or size in pixels in the report's unit, as precise as a typed
   value needs to come back to the same pixel. */
export function lengthInUnit(pixels, unit) {
  const digits = { mm: 1, cm: 2, in: 3, pt: 1 }[unit];
  if (digits === undefined) {
    return String(Math.round(pixels));
  }
  return String(Number((pixels / unitInPixels(1, unit)).toFixed(digits)));
}

/* A length in the report's unit, in pixels (the inverse of lengthInUnit). */
export function unitInPixels(value, unit) {
  const factor = { mm: 96 / 25.4, cm: 96 / 2.54, in: 96, pt: 1 / 0.75 }[unit] || 1;
  return value * factor;
}

/* The smallest box around rectangles. */
export function boundingBox(rects) {
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (const r of rects) {
    box.left = Math.min(box.left, r.left);
    box.top = Math.min(box.top, r.top);
    box.right = Math.max(box.right, r.right);
    box.bottom = Math.max(box.bottom, r.bottom);
  }
  return box;
}
