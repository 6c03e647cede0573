/* The Layout tab's items and sections: what the page holds of them and
   how it is read and written (layout.js sets the page up).

   The structure view writes every item after its section's block; setupPage
   puts each item into the section its "section" field names, so that its
   top is the item's y in that section and its left the stored x + 30 (the
   stylesheet moves items 30 pixels left, so x 0 is the section's left edge).
   Every change is written to the items' hidden fields, so that the next post
   of the page carries it. */

import { Drag } from './drag.js';
import { isTypingTarget } from './form.js';
import { markDesignerDirty, namedInput } from './protocol.js';
import { cssUrl, gridFromPictureName, unitOfStatus } from './snap.js';

export const ITEM_CLASSES = ['structuredatafield', 'structuredatasummary', 'structuredatalabel',
  'structuredataspecial', 'structuredataformula', 'structuredataparameter', 'structuredatabox',
  'structuredatagraph', 'structuredataimage'];
export const ITEM_SELECTOR = ITEM_CLASSES.map(function (c) {
  return 'div.' + c;
}).join(', ');
export const TEXT_ITEM_CLASSES = ['structuredatafield', 'structuredatasummary', 'structuredatalabel',
  'structuredataspecial', 'structuredataformula', 'structuredataparameter'];

export const Layout = {
  ready: false,
  outer: null,
  selection: [],
  guides: [],
  snapStep: 20,
  guideDistance: 5,
  gridCache: {},
  dragInfo: null,
  zoom: 1,
  updateInfo: function () {}
};

export function itemField(item, property) {
  return namedInput(item, item.id + property);
}

export function itemValue(item, property) {
  var field = itemField(item, property);
  return field ? field.value : '';
}

export function setItemValue(item, property, value) {
  var field = itemField(item, property);
  if (field && field.value !== String(value)) {
    field.value = String(value);
    return true;
  }
  return false;
}

export function isTextItem(item) {
  for (var i = 0; i < TEXT_ITEM_CLASSES.length; i++) {
    if (item.classList.contains(TEXT_ITEM_CLASSES[i])) {
      return true;
    }
  }
  return false;
}

export function isLayoutSection(element) {
  return !!(element && element.classList &&
            (element.classList.contains('reportsection') || element.classList.contains('reportgroup')));
}

export function itemDeleted(item) {
  return itemValue(item, 'delete') !== '';
}

export function itemSuppressed(item) {
  return itemValue(item, 'suppress') === 'true';
}

export function layoutItems() {
  if (!Layout.outer) {
    return [];
  }
  var all = Layout.outer.querySelectorAll(ITEM_SELECTOR);
  var items = [];
  for (var i = 0; i < all.length; i++) {
    if (!itemDeleted(all[i])) {
      items.push(all[i]);
    }
  }
  return items;
}

export function layoutSections() {
  return Layout.outer ? Array.prototype.slice.call(Layout.outer.querySelectorAll('div.reportsection, div.reportgroup')) : [];
}

export function itemSection(item) {
  var parent = item.parentNode;
  if (isLayoutSection(parent)) {
    return parent;
  }
  var named = document.getElementById(itemValue(item, 'section'));
  return isLayoutSection(named) ? named : null;
}

/* The padding-box origin of an element, relative to the layout's outer box. */
export function layoutOrigin(element) {
  var outer = Layout.outer.getBoundingClientRect();
  var rect = element.getBoundingClientRect();
  var zoom = Layout.zoom;
  return {
    x: (rect.left - outer.left) / zoom + element.clientLeft - Layout.outer.clientLeft,
    y: (rect.top - outer.top) / zoom + element.clientTop - Layout.outer.clientTop
  };
}

/* An element's border box relative to the layout's outer box. */
export function layoutRect(element) {
  var outer = Layout.outer.getBoundingClientRect();
  var rect = element.getBoundingClientRect();
  var zoom = Layout.zoom;
  var left = (rect.left - outer.left) / zoom - Layout.outer.clientLeft;
  var top = (rect.top - outer.top) / zoom - Layout.outer.clientTop;
  return { left: left, top: top, right: left + rect.width / zoom, bottom: top + rect.height / zoom,
    width: rect.width / zoom, height: rect.height / zoom };
}

/* The grid step of a section: the report's grid picture is named by its cell
   size ("20x20.gif"); a picture otherwise named gives its own size once it
   has loaded; no picture, no grid. */
export function sectionGrid(section) {
  var url = cssUrl(section ? getComputedStyle(section).backgroundImage : 'none');
  if (!url) {
    return null;
  }
  if (Layout.gridCache[url] !== undefined) {
    return Layout.gridCache[url];
  }
  Layout.gridCache[url] = gridFromPictureName(url);
  if (Layout.gridCache[url]) {
    return Layout.gridCache[url];
  }
  var picture = new Image();
  picture.onload = function () {
    if (picture.naturalWidth > 1 && picture.naturalHeight > 1) {
      Layout.gridCache[url] = { x: picture.naturalWidth, y: picture.naturalHeight };
    }
  };
  picture.src = url;
  return null;
}

/* ----- selection */

export function isSelected(item) {
  return Layout.selection.indexOf(item) >= 0;
}

export function setItemSelected(item, on) {
  var index = Layout.selection.indexOf(item);
  if (on && index < 0) {
    Layout.selection.push(item);
  } else if (!on && index >= 0) {
    Layout.selection.splice(index, 1);
  }
  item.classList.toggle('selecteditem', on);
  setItemValue(item, 'selected', on ? 'true' : 'false');
}

export function selectOnly(item) {
  var previous = Layout.selection.slice();
  for (var i = 0; i < previous.length; i++) {
    if (previous[i] !== item) {
      setItemSelected(previous[i], false);
    }
  }
  if (item) {
    // The item last clicked is the one the toolbar shows.
    setItemSelected(item, false);
    setItemSelected(item, true);
  }
  Layout.updateInfo();
}

export function clearSelection() {
  selectOnly(null);
}

export function toggleSelected(item) {
  setItemSelected(item, !isSelected(item));
  Layout.updateInfo();
}

/* Takes the keyboard focus out of toolbar inputs, so that the arrow keys,
   Delete and Escape act on the layout (the sections call it on mouse up). */
export function clearfocus() {
  var active = document.activeElement;
  if (active && active !== document.body && active.blur && isTypingTarget(active)) {
    active.blur();
  }
}

/* ----- the master toolbar's display of the selected item */

Layout.updateInfo = function () {
  var item = Layout.selection.length ? Layout.selection[Layout.selection.length - 1] : null;
  var show = function (id, value) {
    var field = document.getElementById(id);
    if (field && field.value !== String(value)) {
      field.value = String(value);
    }
  };
  if (!item) {
    show('fieldtypeinfo', '');
    show('fieldpositionx', '');
    show('fieldpositiony', '');
    show('fieldfontsize', '');
  } else {
    var g = Drag.geometry(item);
    // While an item is dragged, its place in the band it would land in.
    var at = Layout.dragInfo && Layout.dragInfo.item === item ? Layout.dragInfo : { x: Math.round(g.left) - 30, y: Math.round(g.top) };
    show('fieldtypeinfo', itemValue(item, ''));
    show('fieldpositionx', at.x);
    show('fieldpositiony', at.y);
    show('fieldfontsize', itemValue(item, 'fontsize'));
  }
  var info = document.getElementById('selectedinfo');
  if (info) {
    info.title = Layout.selection.length > 1 ? Layout.selection.length + ' fields selected' : '';
  }
  var pressed = {
    boldfont: item && itemValue(item, 'bold') === 'true',
    italicfont: item && itemValue(item, 'italic') === 'true',
    underlinefont: item && itemValue(item, 'underline') === 'true',
    alignleft: item && itemValue(item, 'textalign') === 'left',
    aligncenter: item && itemValue(item, 'textalign') === 'center',
    alignright: item && itemValue(item, 'textalign') === 'right',
    alignjustify: item && itemValue(item, 'textalign') === 'justify'
  };
  var ids = Object.keys(pressed);
  for (var i = 0; i < ids.length; i++) {
    var button = document.getElementById(ids[i]);
    if (button) {
      button.classList.toggle('toolpressed', !!pressed[ids[i]]);
    }
  }
};

/* ----- writing positions and sizes back to the hidden fields */

/* Keeps every item's x, y and section fields in step with where it is shown. */
export function saveDragObjects() {
  var changed = false;
  var items = layoutItems();
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    var g = Drag.geometry(item);
    changed = setItemValue(item, 'x', Math.round(g.left)) || changed;
    changed = setItemValue(item, 'y', Math.round(g.top)) || changed;
    var section = item.parentNode;
    if (isLayoutSection(section)) {
      changed = setItemValue(item, 'section', section.id) || changed;
    }
  }
  if (changed) {
    markDesignerDirty();
  }
  Layout.updateInfo();
  return changed;
}

/* Keeps the width and height fields in step with the items' sizes. */
export function saveResizePos() {
  var changed = false;
  var items = layoutItems();
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    var width = parseFloat(item.style.width);
    var height = parseFloat(item.style.height);
    if (!isNaN(width)) {
      changed = setItemValue(item, 'width', Math.round(width)) || changed;
    }
    if (!isNaN(height)) {
      changed = setItemValue(item, 'height', Math.round(height)) || changed;
    }
    var pictures = item.getElementsByTagName('img');
    for (var j = 0; j < pictures.length; j++) {
      if (!isNaN(width)) {
        pictures[j].setAttribute('width', Math.round(width));
      }
      if (!isNaN(height)) {
        pictures[j].setAttribute('height', Math.round(height));
      }
    }
  }
  if (changed) {
    markDesignerDirty();
  }
  Layout.updateInfo();
  return changed;
}

/* The cursor over an item: resize on its right and bottom edges, move elsewhere. */
export function fieldResizeCursor(event, element) {
  if (Drag.current || !element) {
    return;
  }
  var e = event || window.event;
  var edge = Drag.edgeAt(element, e.clientX, e.clientY);
  element.style.cursor = Drag.cursorFor(edge ? 'resize' : 'move', edge);
}

/* ----- feedback drawn over the layout while a pointer works */

export function layoutFeedback(className) {
  var element = document.createElement('div');
  element.className = className;
  Layout.outer.appendChild(element);
  return element;
}

export function clearLayoutFeedback(s) {
  var nodes = Layout.outer ? Layout.outer.querySelectorAll('.layoutguide, .dragtip') : [];
  for (var i = 0; i < nodes.length; i++) {
    nodes[i].remove();
  }
  var sections = layoutSections();
  for (var j = 0; j < sections.length; j++) {
    sections[j].classList.remove('droptarget', 'snapgrid');
  }
  if (s && s.members) {
    for (var k = 0; k < s.members.length; k++) {
      s.members[k].element.classList.remove('dragging');
    }
  }
}

/* ----- sections */

/* The toolbar buttons whose link or click makes that call. */
export function flagButtonsFor(call) {
  var found = [];
  var candidates = document.querySelectorAll('[href*="' + call + '"], [onclick*="' + call + '"]');
  for (var i = 0; i < candidates.length; i++) {
    found.push(candidates[i]);
  }
  return found;
}

/* ----- the drop box for new items

   New items come into the report header at y -45, above its top edge: the
   drop box "newfieldbox" is drawn there, and from there they are dragged
   into place. */
export function placeNewFieldBox() {
  var box = document.getElementById('newfieldbox');
  var header = document.getElementById('header');
  if (!box || !header || !Layout.outer) {
    return;
  }
  if (box.parentNode !== Layout.outer) {
    Layout.outer.insertBefore(box, Layout.outer.firstChild);
  }
  if (!box.textContent.trim()) {
    box.textContent = 'New fields appear here';
  }
  var origin = layoutOrigin(header);
  box.style.left = Math.round(origin.x) + 'px';
  box.style.top = Math.round(origin.y - 49) + 'px';
  box.style.width = Math.max(120, Math.round(header.clientWidth)) + 'px';
}

/* The report's unit of section heights, as a section's status text shows
   it ("body  (8mm)"). */
export function sectionUnit(block) {
  return unitOfStatus(block.getAttribute('onmousemove'));
}

