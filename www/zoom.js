/* The Layout tab's zoom: 50 % to 200 %, with the buttons above the canvas,
   Ctrl and the mouse wheel over it, or to fit the widest band into the
   window's width. The zoom stays with the browser tab across answers. The
   item and band coordinates stay the report's own: what converts between
   the window's pixels and theirs divides by Layout.zoom (layoutitems.js,
   layoutdrag.js), or by the scale the dragged box is shown at (drag.js). */

import { pageSignal } from './inplace.js';
import { Layout, layoutSections, placeNewFieldBox } from './layoutitems.js';

export const ZOOM_STEPS = [0.5, 0.75, 1, 1.25, 1.5, 2];
const STORE_KEY = 'orvandel.zoom';

/* The zoom a step up (+1) or down (-1) from this one. */
export function nextZoom(zoom, step) {
  if (step > 0) {
    return ZOOM_STEPS.find((z) => z > zoom + 1e-9) || ZOOM_STEPS[ZOOM_STEPS.length - 1];
  }
  return [...ZOOM_STEPS].reverse().find((z) => z < zoom - 1e-9) || ZOOM_STEPS[0];
}

/* A zoom kept within 50 % and 200 %. */
export function boundedZoom(zoom) {
  return Math.min(2, Math.max(0.5, Number(zoom) || 1));
}

const bar = { element: null, shown: null };

function storedZoom() {
  try {
    return boundedZoom(window.sessionStorage.getItem(STORE_KEY) || 1);
  } catch (e) {
    return 1;
  }
}

export function setZoom(zoom) {
  const z = boundedZoom(zoom);
  Layout.zoom = z;
  if (Layout.outer) {
    Layout.outer.style.zoom = String(z);
  }
  if (bar.shown) {
    bar.shown.textContent = Math.round(z * 100) + ' %';
  }
  try {
    window.sessionStorage.setItem(STORE_KEY, String(z));
  } catch (e) {
    // The zoom lasts as long as the page, then.
  }
  placeNewFieldBox();
  Layout.updateInfo();
}

// The zoom at which the widest band fits into the canvas's width.
function fitZoom() {
  const widest = Math.max(0, ...layoutSections().map((s) => s.offsetWidth));
  const room = Layout.outer.parentNode.getBoundingClientRect().width - 40;
  const floats = [...Layout.outer.parentNode.children].filter((e) => e !== Layout.outer &&
    getComputedStyle(e).float !== 'none').reduce((sum, e) => sum + e.getBoundingClientRect().width + 12, 0);
  // The bands stand 30 pixels in, and the canvas keeps 30 on the right.
  return widest ? boundedZoom((room - floats) / (widest + 60)) : 1;
}

// A button named by its title; a caption in words is part of its name too.
function button(caption, title, run) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = caption;
  b.title = title;
  b.setAttribute('aria-label', /\w/.test(caption) && !title.startsWith(caption) ? caption + ', ' + title : title);
  b.addEventListener('click', run);
  return b;
}

/* Puts the zoom's buttons above the canvas and the zoom the tab had. */
export function setupZoom() {
  if (!Layout.outer) {
    return;
  }
  const element = document.createElement('div');
  element.className = 'zoombar';
  element.setAttribute('role', 'toolbar');
  element.setAttribute('aria-label', 'Zoom');
  const shown = document.createElement('span');
  shown.className = 'zoomshown';
  shown.setAttribute('aria-live', 'polite');
  element.append(button('\u2212', 'Zoom out (Ctrl+wheel)', () => setZoom(nextZoom(Layout.zoom, -1))), shown,
    button('+', 'Zoom in (Ctrl+wheel)', () => setZoom(nextZoom(Layout.zoom, 1))),
    button('100 %', 'actual size', () => setZoom(1)),
    button('Fit', 'Fit the width of the window', () => setZoom(fitZoom())));
  Layout.outer.parentNode.insertBefore(element, Layout.outer);
  bar.element = element;
  bar.shown = shown;
  Layout.outer.addEventListener('wheel', (event) => {
    if (!event.ctrlKey || !event.deltaY) {
      return;
    }
    event.preventDefault();
    setZoom(nextZoom(Layout.zoom, event.deltaY < 0 ? 1 : -1));
  }, { passive: false, signal: pageSignal() });
  setZoom(storedZoom());
}
