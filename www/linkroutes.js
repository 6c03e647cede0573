/* The tables diagram's arithmetic, without a page: the links a link
   picture's call names, and the lines between the table boxes.
   Rectangles are plain objects ({left, top, right, bottom, width,
   height}). Pure, so node tests it. */

/* The three quoted arguments of a link picture's showLinking call:
   { from, to, type } (type 'join' when missing), or null. */
export function linkArguments(call) {
  call = String(call || '');
  const quoted = /(['"])((?:\\.|(?!\1)[^\\])*)\1/g;
  const found = [];
  const start = call.indexOf('showLinking');
  quoted.lastIndex = start < 0 ? 0 : start;
  let match;
  while ((match = quoted.exec(call)) !== null && found.length < 3) {
    found.push(match[2].replace(/\\(.)/g, '$1'));
  }
  return found.length >= 2 ? { from: found[0], to: found[1], type: found[2] || 'join' } : null;
}

/* table.field split at the first ".". */
export function splitTableField(value) {
  const dot = value.indexOf('.');
  return dot < 0 ? { table: value, field: '' } : { table: value.slice(0, dot), field: value.slice(dot + 1) };
}

/* A link's key, without regard to case as the server compares names. */
export function linkKey(from, to) {
  return (from + '\u0001' + to).toLowerCase();
}

/* The index of the first of the elements whose text is wanted, else of the
   first whose text is wanted but for case (as the server compares names);
   -1 for none. */
export function indexOfText(elements, wanted, textOf) {
  const lower = wanted.toLowerCase();
  let loose = -1;
  for (let i = 0; i < elements.length; i++) {
    const text = textOf(elements[i]);
    if (text === wanted) {
      return i;
    }
    if (loose < 0 && text.toLowerCase() === lower) {
      loose = i;
    }
  }
  return loose;
}

/* Where a line meets a box at the height of a field row: the row's middle,
   kept inside the visible part of its list (listRect, the box's own when it
   has none); null when none of it shows. */
export function rowAnchor(boxRect, rowRect, listRect) {
  const visible = listRect || boxRect;
  const top = Math.max(boxRect.top, visible.top) + 3;
  const bottom = Math.min(boxRect.bottom, visible.bottom) - 3;
  if (bottom < top) {
    return null;
  }
  return Math.max(top, Math.min(bottom, (rowRect.top + rowRect.bottom) / 2));
}

/* The point where the line from the box's centre towards (x, y) leaves the box. */
export function boxExit(rect, x, y) {
  const cx = (rect.left + rect.right) / 2;
  const cy = (rect.top + rect.bottom) / 2;
  const dx = x - cx;
  const dy = y - cy;
  if (!dx && !dy) {
    return { x: cx, y: cy };
  }
  const tx = dx ? (rect.width / 2) / Math.abs(dx) : Infinity;
  const ty = dy ? (rect.height / 2) / Math.abs(dy) : Infinity;
  const t = Math.min(tx, ty, 1);
  return { x: cx + dx * t, y: cy + dy * t };
}

/* The line of a link from one box to another: an SVG path (d) and its
   middle (mid). With the heights of the field rows (fromY, toY; null for
   none) it is a curve from row to row, out of the boxes' sides; without
   either, a straight line from edge to edge. */
export function linkRoute(fromRect, toRect, fromY, toY) {
  if (fromY === null && toY === null) {
    const a = boxExit(fromRect, (toRect.left + toRect.right) / 2, (toRect.top + toRect.bottom) / 2);
    const b = boxExit(toRect, (fromRect.left + fromRect.right) / 2, (fromRect.top + fromRect.bottom) / 2);
    return { d: 'M' + a.x + ',' + a.y + ' L' + b.x + ',' + b.y, mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 } };
  }
  const y1 = fromY === null ? (fromRect.top + fromRect.bottom) / 2 : fromY;
  const y2 = toY === null ? (toRect.top + toRect.bottom) / 2 : toY;
  let x1;
  let x2;
  let out;
  let into;
  if (toRect.left >= fromRect.right + 16) {
    x1 = fromRect.right; x2 = toRect.left; out = 1; into = -1;
  } else if (toRect.right <= fromRect.left - 16) {
    x1 = fromRect.left; x2 = toRect.right; out = -1; into = 1;
  } else {
    // Boxes above each other: the line loops out on their right.
    x1 = fromRect.right; x2 = toRect.right; out = 1; into = 1;
  }
  const reach = Math.max(40, Math.abs(x2 - x1) / 2);
  const c1x = x1 + out * reach;
  const c2x = x2 + into * reach;
  const mid = {
    x: (x1 + 3 * c1x + 3 * c2x + x2) / 8,
    y: (y1 + 3 * y1 + 3 * y2 + y2) / 8
  };
  return {
    d: 'M' + x1 + ',' + y1 + ' C' + c1x + ',' + y1 + ' ' + c2x + ',' + y2 + ' ' + x2 + ',' + y2,
    mid: mid
  };
}
