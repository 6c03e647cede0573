/* The Layout tab's rulers, in the report's unit: one along the top of the
   bands, and one down their left whose count starts again at each band's
   top, as an item's place is counted from its band. They stand in the
   canvas, so they follow its zoom; they are redrawn when the bands change
   size. */

import { pageSignal } from './inplace.js';
import { Layout, layoutSections, sectionUnit } from './layoutitems.js';
import { unitInPixels } from './snap.js';

/* The ruler's marks for a unit: a number every `major` units, a tick every
   `minor` units. */
export function rulerSteps(unit) {
  return { mm: { major: 10, minor: 1 }, cm: { major: 1, minor: 0.1 }, in: { major: 1, minor: 0.125 },
    pt: { major: 72, minor: 6 } }[unit] || { major: 100, minor: 10 };
}

/* The numbered marks along a length of pixels: [{ at, label }]. */
export function rulerMarks(pixels, unit) {
  const { major } = rulerSteps(unit);
  const step = unitInPixels(major, unit);
  const marks = [];
  for (let k = 0; k * step <= pixels + 0.5; k++) {
    marks.push({ at: k * step, label: String(Number((k * major).toFixed(3))) });
  }
  return marks;
}

function ruler(id, className, label) {
  let element = document.getElementById(id);
  if (!element) {
    element = document.createElement('div');
    element.id = id;
    element.className = 'layoutruler ' + className;
    element.setAttribute('role', 'img');
    Layout.outer.appendChild(element);
  }
  element.setAttribute('aria-label', label);
  return element;
}

function mark(at, text, horizontal) {
  const span = document.createElement('span');
  span.className = 'rulermark';
  span.textContent = text;
  span.style[horizontal ? 'left' : 'top'] = at + 'px';
  return span;
}

// The place of an element in the canvas's own (unzoomed) pixels.
function placeInCanvas(element, outerRect) {
  const r = element.getBoundingClientRect();
  const z = Layout.zoom || 1;
  return { left: (r.left - outerRect.left) / z, top: (r.top - outerRect.top) / z, width: r.width / z,
    height: r.height / z };
}

/* Draws both rulers for the bands as they are now. */
export function drawRulers() {
  const outer = Layout.outer;
  const sections = layoutSections();
  if (!outer || !sections.length) {
    return;
  }
  const unit = sectionUnit(sections[0]) || 'px';
  const { minor } = rulerSteps(unit);
  const tick = unitInPixels(minor, unit);
  const outerRect = outer.getBoundingClientRect();
  const places = sections.map((s) => placeInCanvas(s, outerRect));
  const left = Math.min(...places.map((p) => p.left));
  const width = Math.max(...places.map((p) => p.left + p.width)) - left;
  const top = Math.min(...places.map((p) => p.top));
  const bottom = Math.max(...places.map((p) => p.top + p.height));

  const across = ruler('rulertop', 'rulertop', 'Ruler in ' + unit);
  across.dataset.unit = unit;
  across.style.left = left + 'px';
  // Above the drop box for new items, which waits above the first band.
  across.style.top = Math.max(0, top - 68) + 'px';
  across.style.width = width + 'px';
  across.style.backgroundSize = tick + 'px 5px';
  across.replaceChildren(...rulerMarks(width, unit).map((m) => mark(m.at, m.label, true)));

  const down = ruler('rulerleft', 'rulerleft', 'Ruler in ' + unit + ', from the top of each band');
  down.dataset.unit = unit;
  down.style.top = top + 'px';
  down.style.left = Math.max(0, left - 28) + 'px';
  down.style.height = (bottom - top) + 'px';
  const marks = [];
  for (let i = 0; i < sections.length; i++) {
    const band = document.createElement('div');
    band.className = 'rulerband';
    band.dataset.band = sections[i].id;
    band.style.top = (places[i].top - top) + 'px';
    band.style.height = places[i].height + 'px';
    band.style.backgroundSize = '5px ' + tick + 'px';
    band.append(...rulerMarks(places[i].height, unit).map((m) => mark(m.at, m.label, false)));
    marks.push(band);
  }
  down.replaceChildren(...marks);
}

/* Puts the rulers on the canvas and keeps them drawn. */
export function setupRulers() {
  if (!Layout.outer) {
    return;
  }
  drawRulers();
  let queued = false;
  const again = () => {
    if (!queued) {
      queued = true;
      requestAnimationFrame(() => {
        queued = false;
        drawRulers();
      });
    }
  };
  const watch = new ResizeObserver(again);
  for (const section of layoutSections()) {
    watch.observe(section);
  }
  pageSignal().addEventListener('abort', () => watch.disconnect());
  window.addEventListener('load', again, { signal: pageSignal() });
}
