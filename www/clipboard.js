/* The Layout tab's clipboard and context menu.

   Copy keeps a description of the selected items (what each shows, its
   style, size and place relative to the others) in the browser's storage,
   so Paste works in another band and in another report opened in the same
   browser. Paste adds each item as the toolbars do (a request each, the
   answer taken in place), then puts it in place and gives it its style.
   Cut is Copy and Delete; Duplicate pastes a copy beside the original
   without touching the clipboard.

   The context menu (right button, the context-menu key or Shift+F10) offers
   these with Delete, Bring to Front, Send to Back, Properties and, for
   several items, their alignment and size. Ctrl+X, Ctrl+C, Ctrl+V and
   Ctrl+D do the same outside text fields. */

import { Drag } from './drag.js';
import { isTypingTarget } from './form.js';
import { Designer, markDesignerDirty } from './protocol.js';
import { pageSignal } from './inplace.js';
import { Layout, isLayoutSection, itemDeleted, itemValue, layoutSections, saveResizePos,
  selectOnly, setItemSelected, setItemValue } from './layoutitems.js';
import { addItem, placeItem } from './fieldlist.js';
import { STYLE_OF, focusProperties } from './properties.js';

const STORE_KEY = 'orvandel.clipboard';
const ITEM_OFFSET_X = 30;
const STYLE_PROPERTIES = ['fontname', 'fontsize', 'bold', 'italic', 'underline', 'textalign', 'fontcolour', 'colour'];
let kept = null; // the clipboard when the browser keeps no storage

/* What adds an item like this one (the fields the toolbar would post), from
   what the page shows of it; null for what cannot be made again. */
export function addFieldsOf(kind, caption, fieldType, specials = {}) {
  const text = String(caption).trim();
  switch (kind) {
    case 'field':
      return { newfieldtype: 'data', fieldselect: text, summarytype: 'data' };
    case 'summary': {
      const inner = /\(([^()]*)\)\s*$/.exec(text);
      const what = inner ? inner[1] : text;
      return what.indexOf('.') > 0
        ? { newfieldtype: 'data', fieldselect: what, summarytype: fieldType }
        : { newfieldtype: 'formula', fieldselect: what, summarytype: fieldType };
    }
    case 'label':
      return { newfieldtype: 'label', labelname: text, texteditortext: '' };
    case 'special':
      return specials[text] ? { newfieldtype: 'special', fieldselect: specials[text] } : null;
    case 'parameter':
      return { newfieldtype: 'special', fieldselect: fieldType || text };
    case 'formula':
      return { newfieldtype: 'formula', fieldselect: fieldType || text, summarytype: 'data' };
    case 'box':
      return { newfieldtype: 'addbox' };
    case 'image':
      return { newfieldtype: 'addgraph', graphselect: encodeURIComponent(fieldType) };
    case 'graph':
      return { newfieldtype: 'addimage', imageselector: encodeURIComponent(fieldType), addimage: fieldType };
    default:
      return null;
  }
}

// The kind of an item, by its class ("structuredatafield" is a data field).
// The view writes graphs as "structuredataimage" and pictures as
// "structuredatagraph".
function kindOf(item) {
  const found = /\bstructuredata(\w+)\b/.exec(item.className);
  return found ? found[1] : '';
}

// The specials by what the layout shows of them, from the field list.
function specialsByShown() {
  const map = {};
  for (const entry of document.querySelectorAll('#fieldlist li[data-kind="special"][data-shows]')) {
    map[entry.getAttribute('data-shows')] = entry.getAttribute('data-value');
  }
  return map;
}

function describe(items) {
  const specials = specialsByShown();
  const geometry = items.map((item) => Drag.geometry(item));
  const left = Math.min(...geometry.map((g) => g.left));
  const top = Math.min(...geometry.map((g) => g.top));
  const described = [];
  items.forEach((item, i) => {
    const caption = [...item.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('');
    const add = addFieldsOf(kindOf(item), caption, itemValue(item, ''), specials);
    if (!add) {
      return;
    }
    const style = {};
    for (const property of STYLE_PROPERTIES) {
      style[property] = itemValue(item, property);
    }
    described.push({ add, style, dx: geometry[i].left - left, dy: geometry[i].top - top,
      width: Math.round(geometry[i].width), height: Math.round(geometry[i].height),
      x: left - ITEM_OFFSET_X, y: top, section: item.parentNode.id });
  });
  return described;
}

function store(entries) {
  kept = entries;
  try {
    window.localStorage.setItem(STORE_KEY, JSON.stringify(entries));
  } catch (e) {
    // Kept in the page only.
  }
}

function stored() {
  try {
    const text = window.localStorage.getItem(STORE_KEY);
    if (text) {
      return JSON.parse(text);
    }
  } catch (e) {
    // What the page keeps.
  }
  return kept;
}

const selected = () => Layout.selection.filter((item) => !itemDeleted(item));

export function copySelection() {
  const items = selected();
  if (items.length) {
    store(describe(items));
  }
  return items.length;
}

// Puts described items into a band, the first at (x, y) of it; selects them.
async function paste(entries, sectionId, x, y) {
  const made = [];
  for (const entry of entries || []) {
    const item = await addItem(entry.add.newfieldtype, '', entry.add);
    const band = document.getElementById(sectionId);
    if (!item || !band || !isLayoutSection(band)) {
      continue;
    }
    item.style.width = entry.width + 'px';
    item.style.height = entry.height + 'px';
    saveResizePos();
    placeItem(item, band, x + entry.dx, y + entry.dy, { snap: false });
    for (const [property, value] of Object.entries(entry.style)) {
      if (value && setItemValue(item, property, value) && STYLE_OF[property]) {
        STYLE_OF[property](item, value);
      }
    }
    made.push(item.id);
  }
  // The items' names may have changed with the answers: found again by id.
  Layout.selection.slice().forEach((item) => setItemSelected(item, false));
  for (const id of made) {
    const item = document.getElementById(id);
    if (item) {
      setItemSelected(item, true);
    }
  }
  if (made.length) {
    markDesignerDirty();
  }
  Layout.updateInfo();
  return made.length;
}

// The band a paste goes to: the one given, else that of the selection, else the body.
function targetBand(section) {
  if (section) {
    return section;
  }
  const items = selected();
  if (items.length && isLayoutSection(items[0].parentNode)) {
    return items[0].parentNode;
  }
  return layoutSections().find((s) => s.id === 'body') || layoutSections()[0] || null;
}

export function pasteClipboard(section, at) {
  const entries = stored();
  const band = targetBand(section);
  if (!entries || !entries.length || !band) {
    return Promise.resolve(0);
  }
  // At the point asked for; else where they were, in the band they go to.
  const x = at ? at.x : entries[0].x;
  const y = at ? at.y : entries[0].y;
  return paste(entries, band.id, x, y);
}

export function duplicateSelection() {
  const items = selected();
  if (!items.length) {
    return Promise.resolve(0);
  }
  const entries = describe(items);
  return paste(entries, items[0].parentNode.id, entries[0].x + 10, entries[0].y + 10);
}

/* Makes the selected items as wide ('width') or as tall ('height') as the last selected. */
function sameSize(which) {
  const items = selected();
  if (items.length < 2) {
    return;
  }
  const model = Drag.geometry(items[items.length - 1]);
  for (const item of items) {
    item.style[which] = Math.round(which === 'width' ? model.width : model.height) + 'px';
  }
  saveResizePos();
}

/* ----- the menu */

const menu = { element: null, actions: null };

function closeMenu() {
  if (menu.element) {
    menu.element.remove();
    menu.element = null;
  }
}

function openMenu(clientX, clientY, section, at) {
  closeMenu();
  const count = selected().length;
  const act = menu.actions;
  const entries = [
    ['Cut', 'Ctrl+X', count > 0, () => { copySelection(); act.deleteItem(); }],
    ['Copy', 'Ctrl+C', count > 0, copySelection],
    ['Paste', 'Ctrl+V', !!(stored() || []).length, () => pasteClipboard(section, at)],
    ['Duplicate', 'Ctrl+D', count > 0, duplicateSelection],
    ['Delete', 'Del', count > 0, act.deleteItem],
    null,
    ['Bring to Front', '', count > 0, () => act.setZIndex('front')],
    ['Send to Back', '', count > 0, () => act.setZIndex('back')],
    null,
    ['Align Left Edges', '', count > 1, () => act.doAlign('left')],
    ['Align Tops', '', count > 1, () => act.doAlign('top')],
    ['Align Right Edges', '', count > 1, () => act.doAlign('right')],
    ['Align Bottoms', '', count > 1, () => act.doAlign('bottom')],
    ['Same Width', '', count > 1, () => sameSize('width')],
    ['Same Height', '', count > 1, () => sameSize('height')],
    null,
    ['Properties', '', count > 0, focusProperties]
  ];
  const list = document.createElement('div');
  list.id = 'layoutmenu';
  list.setAttribute('role', 'menu');
  list.setAttribute('aria-label', 'Layout');
  const buttons = [];
  for (const entry of entries) {
    if (!entry) {
      list.appendChild(document.createElement('hr'));
      continue;
    }
    const [caption, keys, enabled, run] = entry;
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'menuitem');
    button.tabIndex = -1;
    button.disabled = !enabled;
    button.textContent = caption;
    if (keys) {
      const hint = document.createElement('span');
      hint.className = 'menukeys';
      hint.textContent = keys;
      button.appendChild(hint);
    }
    button.addEventListener('click', () => {
      closeMenu();
      run();
    });
    list.appendChild(button);
    if (enabled) {
      buttons.push(button);
    }
  }
  list.addEventListener('keydown', (event) => {
    const at = buttons.indexOf(document.activeElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const next = buttons[(at + (event.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length];
      if (next) {
        next.focus();
      }
    } else if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      closeMenu();
    }
    event.stopPropagation();
  });
  document.body.appendChild(list);
  const width = list.offsetWidth;
  const height = list.offsetHeight;
  list.style.left = Math.max(0, Math.min(clientX, window.innerWidth - width - 4)) + window.scrollX + 'px';
  list.style.top = Math.max(0, Math.min(clientY, window.innerHeight - height - 4)) + window.scrollY + 'px';
  menu.element = list;
  if (buttons[0]) {
    buttons[0].focus();
  }
}

function bandPoint(section, clientX, clientY) {
  const rect = section.getBoundingClientRect();
  return { x: (clientX - rect.left) / Layout.zoom - section.clientLeft,
    y: (clientY - rect.top) / Layout.zoom - section.clientTop };
}

function contextMenu(event) {
  const item = event.target.closest && event.target.closest('.layoutitem');
  const section = event.target.closest && event.target.closest('div.reportsection, div.reportgroup');
  if (!item && !section) {
    return;
  }
  event.preventDefault();
  if (item && !Layout.selection.includes(item)) {
    selectOnly(item);
    Layout.updateInfo();
  }
  const band = item ? item.parentNode : section;
  openMenu(event.clientX, event.clientY, band, item ? null : bandPoint(band, event.clientX, event.clientY));
}

function keyDown(event) {
  if (event.defaultPrevented || Drag.current || isTypingTarget(event.target) || (Designer.dialog && Designer.dialog.open) ||
      (menu.element && menu.element.contains(event.target))) {
    return;
  }
  const key = (event.key || '').toLowerCase();
  if (key === 'contextmenu' || (key === 'f10' && event.shiftKey)) {
    const item = selected()[0];
    if (item) {
      event.preventDefault();
      const rect = item.getBoundingClientRect();
      openMenu(rect.left + 8, rect.bottom, item.parentNode, null);
    }
    return;
  }
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) {
    return;
  }
  if (key === 'c' && copySelection()) {
    event.preventDefault();
  } else if (key === 'x' && copySelection()) {
    event.preventDefault();
    menu.actions.deleteItem();
  } else if (key === 'v' && (stored() || []).length) {
    event.preventDefault();
    pasteClipboard(null, null);
  } else if (key === 'd' && selected().length) {
    event.preventDefault();
    duplicateSelection();
  }
}

/* Sets the menu and the keys up on the page shown; actions are the layout's
   own ({ deleteItem, doAlign, setZIndex }). */
export function setupClipboard(actions) {
  menu.actions = actions;
  if (!Layout.outer) {
    return;
  }
  const signal = pageSignal();
  Layout.outer.addEventListener('contextmenu', contextMenu, { signal });
  document.addEventListener('keydown', keyDown, { signal });
  document.addEventListener('pointerdown', (event) => {
    if (menu.element && !menu.element.contains(event.target)) {
      closeMenu();
    }
  }, { signal, capture: true });
  signal.addEventListener('abort', closeMenu);
}

