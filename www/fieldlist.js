/* The Layout tab's field list: the report's tables with their fields, its
   formulas, parameters, specials and graphs, dragged onto a band. A drop
   adds the item as the field toolbar's Add does (one request, the answer
   taken in place) and puts it where it was dropped, snapped to the band's
   grid; a field dropped into the body brings its heading, a label, into
   the nearest header band above (the list's option, on by default). */

import { Drag } from './drag.js';
import { designerSubmitWith } from './protocol.js';
import { pageSignal } from './inplace.js';
import { Layout, itemValue, layoutItems, layoutSections, saveDragObjects, sectionGrid,
  selectOnly } from './layoutitems.js';
import { snapTo } from './snap.js';

const DRAG_TYPE = 'application/x-orvandel-field';
// The page shows items 30 pixels to the right of their place in the band.
const ITEM_OFFSET_X = 30;
// New items come into the report header at this y, in the drop box above it.
const NEW_ITEM_Y = '-45';

/* A field's heading as a reader wants it: "order_date" gives "Order date". */
export function headingOf(fieldName) {
  const words = String(fieldName).replace(/^.*\./, '').replace(/[_\s]+/g, ' ').trim();
  return words ? words.charAt(0).toUpperCase() + words.slice(1) : '';
}

/* What the field toolbar would post to add an entry of the list. */
export function addFields(kind, value) {
  if (kind === 'addgraph') {
    return { newfieldtype: 'addgraph', graphselect: value };
  }
  if (kind === 'label') {
    return { newfieldtype: 'label', labelname: value, texteditortext: '' };
  }
  const fields = { newfieldtype: kind, fieldselect: value };
  if (kind === 'data' || kind === 'formula') {
    fields.summarytype = 'data';
  }
  return fields;
}

// The items waiting in the drop box above the report header.
const waitingItems = () => layoutItems().filter((item) => itemValue(item, 'section') === 'header' &&
  itemValue(item, 'y') === NEW_ITEM_Y);

/* Adds an entry (or what fields give) with one request; resolves to the
   new item, or null. The server puts it in the drop box right of those
   waiting there (names may change with the answer, places do not). */
export async function addItem(kind, value, fields = null) {
  const waiting = waitingItems().length;
  const shown = await designerSubmitWith(fields || addFields(kind, value));
  if (!shown || !Layout.outer) {
    return null;
  }
  const now = waitingItems();
  if (now.length <= waiting) {
    return null;
  }
  const x = (item) => Number(itemValue(item, 'x'));
  return now.reduce((last, item) => (x(item) > x(last) ? item : last));
}

/* Puts an item at (x, y) of a band, in the band's own pixels, snapped to
   its grid unless told not to. */
export function placeItem(item, section, x, y, { snap = true } = {}) {
  const grid = snap ? sectionGrid(section) : null;
  const px = grid && grid.x > 1 ? snapTo(x, grid.x) : Math.round(x);
  const py = grid && grid.y > 1 ? snapTo(y, grid.y) : Math.round(y);
  section.appendChild(item);
  const lowest = Math.max(0, section.clientHeight - Drag.geometry(item).height);
  item.style.left = Math.max(0, px) + ITEM_OFFSET_X + 'px';
  item.style.top = Math.min(Math.max(0, py), lowest) + 'px';
  saveDragObjects();
}

// The header band nearest above the body (a group's, else the report's).
function headerAbove(section) {
  const sections = layoutSections();
  const at = sections.indexOf(section);
  for (let i = at - 1; i >= 0; i--) {
    if (/header$/i.test(sections[i].id) && sections[i].id !== 'pageheader') {
      return sections[i];
    }
  }
  return null;
}

// The lowest y in a band where a box from x to x + width meets no item.
function freeY(section, x, width) {
  let y = 0;
  for (const item of layoutItems()) {
    if (item.parentNode !== section) {
      continue;
    }
    const g = Drag.geometry(item);
    const left = g.left - ITEM_OFFSET_X;
    if (left < x + width && x < left + g.width && g.top < y + 1) {
      y = Math.max(y, g.top + g.height);
    }
  }
  return y;
}

/* Adds what was dropped onto a band at (x, y) of the band. */
export async function dropOnBand(entry, section, x, y) {
  const sectionId = section.id;
  const item = await addItem(entry.kind, entry.value);
  const band = document.getElementById(sectionId);
  if (!item || !band) {
    return;
  }
  placeItem(item, band, x, y);
  selectOnly(item);
  const option = document.getElementById('bringheading');
  if (entry.kind !== 'data' || sectionId !== 'body' || !option || !option.checked) {
    return;
  }
  const header = headerAbove(band);
  if (!header) {
    return;
  }
  const placedX = Drag.geometry(item).left - ITEM_OFFSET_X;
  const width = Drag.geometry(item).width;
  const headerId = header.id;
  const heading = await addItem('label', headingOf(entry.value));
  const into = document.getElementById(headerId);
  if (heading && into) {
    placeItem(heading, into, placedX, freeY(into, placedX, width));
  }
}

function entryOf(element) {
  return { kind: element.getAttribute('data-kind'), value: element.getAttribute('data-value'),
    caption: element.textContent };
}

function sectionUnder(event) {
  const target = document.elementFromPoint(event.clientX, event.clientY);
  const section = target && target.closest('div.reportsection, div.reportgroup');
  return section && Layout.outer && Layout.outer.contains(section) ? section : null;
}

/* Sets the list up on the page shown. */
export function setupFieldList() {
  const list = document.getElementById('fieldlist');
  if (!list || !Layout.outer) {
    return;
  }
  const signal = pageSignal();
  // One entry is reached by Tab; the arrow keys move among them.
  const entries = [...list.querySelectorAll('li.fieldlistentry')];
  if (entries.length) {
    entries[0].tabIndex = 0;
  }
  list.addEventListener('dragstart', (event) => {
    const li = event.target.closest && event.target.closest('li.fieldlistentry');
    if (!li) {
      return;
    }
    event.dataTransfer.setData(DRAG_TYPE, JSON.stringify(entryOf(li)));
    event.dataTransfer.setData('text/plain', li.getAttribute('data-value'));
    event.dataTransfer.effectAllowed = 'copy';
  }, { signal });
  Layout.outer.addEventListener('dragover', (event) => {
    if (event.dataTransfer && [...event.dataTransfer.types].includes(DRAG_TYPE) && sectionUnder(event)) {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    }
  }, { signal });
  Layout.outer.addEventListener('drop', (event) => {
    const data = event.dataTransfer && event.dataTransfer.getData(DRAG_TYPE);
    const section = sectionUnder(event);
    if (!data || !section) {
      return;
    }
    event.preventDefault();
    const rect = section.getBoundingClientRect();
    dropOnBand(JSON.parse(data), section, (event.clientX - rect.left) / Layout.zoom - section.clientLeft,
      (event.clientY - rect.top) / Layout.zoom - section.clientTop);
  }, { signal });
  list.addEventListener('keydown', (event) => {
    const li = event.target.closest && event.target.closest('li.fieldlistentry');
    if (!li) {
      return;
    }
    const at = entries.indexOf(li);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const next = entries[Math.max(0, Math.min(entries.length - 1, at + (event.key === 'ArrowDown' ? 1 : -1)))];
      li.tabIndex = -1;
      next.tabIndex = 0;
      next.focus();
    } else if (event.key === 'Enter') {
      // From the keyboard: into the body, below what is there.
      event.preventDefault();
      const body = layoutSections().find((section) => section.id === 'body');
      if (body) {
        dropOnBand(entryOf(li), body, 0, freeY(body, 0, 100));
      }
    }
  }, { signal });
}
