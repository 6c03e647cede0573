/* The Layout tab's outline: the bands in their order and each band's items
   in reading order (top to bottom, then left to right), under the field
   list. Choosing an item there selects it on the canvas and brings it into
   view. Tab on the canvas moves through the items in the same order. */

import { Drag } from './drag.js';
import { pageSignal } from './inplace.js';
import { Layout, isLayoutSection, layoutItems, layoutSections, selectOnly } from './layoutitems.js';
import { itemDescription } from './properties.js';

/* Places ({ band, top, left }) sorted as a reader meets them: by band, then
   by top, then by left; items whose tops differ by less than rowSlack
   pixels stand on one line. Returns the indexes of the places in order. */
export function readingOrder(places, rowSlack = 4) {
  return places.map((p, i) => i).sort((a, b) => {
    const p = places[a];
    const q = places[b];
    if (p.band !== q.band) {
      return p.band - q.band;
    }
    if (Math.abs(p.top - q.top) >= rowSlack) {
      return p.top - q.top;
    }
    return p.left - q.left || a - b;
  });
}

/* The layout's items in reading order. */
export function itemsInReadingOrder() {
  const sections = layoutSections();
  const items = layoutItems().filter((item) => isLayoutSection(item.parentNode));
  const places = items.map((item) => {
    const g = Drag.geometry(item);
    return { band: sections.indexOf(item.parentNode), top: g.top, left: g.left };
  });
  return readingOrder(places).map((i) => items[i]);
}

// The band's name as the canvas shows it above the band.
function bandName(section) {
  const descriptor = section.previousElementSibling;
  const text = descriptor && descriptor.classList.contains('groupdescriptor') ? descriptor.textContent.trim() : '';
  return text.replace(/\s+/g, ' ') || section.id;
}

function choose(item) {
  selectOnly(item);
  item.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  item.focus({ preventScroll: true });
}

let outline = null;
let queued = false;

function draw() {
  queued = false;
  if (!outline || !outline.isConnected) {
    return;
  }
  const list = document.createElement('ul');
  const ordered = itemsInReadingOrder();
  for (const section of layoutSections()) {
    const band = document.createElement('li');
    band.className = 'outlineband';
    const caption = document.createElement('span');
    caption.textContent = bandName(section);
    band.appendChild(caption);
    const items = document.createElement('ul');
    for (const item of ordered.filter((i) => i.parentNode === section)) {
      const entry = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'outlineitem';
      b.textContent = itemDescription(item);
      // Not the canvas item's own name: "Select ..." says what the entry does.
      b.setAttribute('aria-label', 'Select ' + b.textContent);
      b.dataset.item = item.id;
      b.setAttribute('aria-pressed', item.classList.contains('selecteditem') ? 'true' : 'false');
      entry.appendChild(b);
      items.appendChild(entry);
    }
    band.appendChild(items);
    list.appendChild(band);
  }
  outline.querySelector('ul')?.remove();
  outline.appendChild(list);
}

function redraw() {
  if (!queued) {
    queued = true;
    requestAnimationFrame(draw);
  }
}

/* Puts the outline under the field list and keeps it up to date. */
export function setupOutline() {
  const list = document.getElementById('fieldlist');
  if (!list || !Layout.outer) {
    return;
  }
  const signal = pageSignal();
  outline = document.createElement('details');
  outline.id = 'layoutoutline';
  outline.open = true;
  const summary = document.createElement('summary');
  summary.textContent = 'Outline';
  outline.appendChild(summary);
  list.appendChild(outline);
  outline.addEventListener('click', (event) => {
    const b = event.target.closest && event.target.closest('button.outlineitem');
    const item = b && document.getElementById(b.dataset.item);
    if (item) {
      choose(item);
    }
  }, { signal });
  // Tab and Shift+Tab from an item go to the next or previous in reading
  // order; past the last, the focus leaves the canvas as usual.
  Layout.outer.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey) {
      return;
    }
    const ordered = itemsInReadingOrder();
    const at = ordered.indexOf(event.target);
    const next = at < 0 ? null : ordered[at + (event.shiftKey ? -1 : 1)];
    if (next) {
      event.preventDefault();
      next.focus();
      next.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
  }, { signal });
  if (!Layout.outlineUpdateInfo) {
    Layout.outlineUpdateInfo = Layout.updateInfo;
    Layout.updateInfo = function () {
      Layout.outlineUpdateInfo();
      redraw();
    };
  }
  draw();
}
