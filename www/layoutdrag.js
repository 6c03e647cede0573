/* The Layout tab's pointer work: dragging items (several at once, onto
   another band, snapped to the band's grid or lined up with other items'
   edges, with guides and a tip that tells where they land), the rubber
   band that selects what it touches, and a band's bottom edge that drags
   its height. Alt held moves freely. */

import { Drag, cancelSessionFrame, followPointer, requestSessionFrame } from './drag.js';
import { setDesignerField, markDesignerDirty } from './protocol.js';
import { boundingBox, nearestGuide, pastDragThreshold, pixelsInUnit, sectionAt, snapTo } from './snap.js';
import { ITEM_SELECTOR, Layout, clearLayoutFeedback, clearSelection, clearfocus, isSelected, layoutFeedback,
  layoutItems, layoutOrigin, layoutRect, layoutSections, placeNewFieldBox, saveDragObjects, saveResizePos,
  sectionGrid, sectionUnit, selectOnly, setItemSelected, toggleSelected } from './layoutitems.js';

/* Shows a section's grid (its cell size in --grid-x and --grid-y) while on
   and the section has one. */
export function showSnapGrid(section, grid, on) {
  section.classList.toggle('snapgrid', on && !!grid);
  if (grid) {
    section.style.setProperty('--grid-x', grid.x + 'px');
    section.style.setProperty('--grid-y', grid.y + 'px');
  }
}

export const LayoutDrag = {
  press: function (s, event) {
    clearfocus();
    var item = s.root;
    if (event.shiftKey || event.ctrlKey || event.metaKey) {
      toggleSelected(item);
      if (!isSelected(item)) {
        return false;
      }
    } else if (!isSelected(item)) {
      selectOnly(item);
    } else {
      s.narrowOnClick = true;
    }
    return true;
  },

  click: function (s) {
    if (s.narrowOnClick) {
      selectOnly(s.root);
    }
  },

  begin: function (s) {
    var root = s.root;
    var members = s.mode === 'move' && isSelected(root) ? Layout.selection.slice() : [root];
    s.members = members.map(function (element) {
      element.classList.add('dragging');
      return { element: element, start: Drag.geometry(element), rect: layoutRect(element) };
    });
    s.rootMember = s.members.filter(function (m) {
      return m.element === root;
    })[0];
    s.sections = layoutSections().map(function (section) {
      var origin = layoutOrigin(section);
      return { element: section, origin: origin, rect: layoutRect(section), grid: sectionGrid(section),
        width: section.clientWidth, height: section.clientHeight };
    });
    s.sectionOf = function (element) {
      for (var i = 0; i < s.sections.length; i++) {
        if (s.sections[i].element === element.parentNode) {
          return s.sections[i];
        }
      }
      return s.sections[0] || null;
    };
    s.box = boundingBox(s.members.map(function (m) {
      return m.rect;
    }));
    // The other items' edges and centres are where guides can appear.
    s.xLines = [];
    s.yLines = [];
    var items = layoutItems();
    for (var i = 0; i < items.length; i++) {
      if (members.indexOf(items[i]) >= 0 || items[i].offsetParent === null) {
        continue;
      }
      var r = layoutRect(items[i]);
      s.xLines.push(r.left, (r.left + r.right) / 2, r.right);
      s.yLines.push(r.top, (r.top + r.bottom) / 2, r.bottom);
    }
    s.tip = layoutFeedback('dragtip');
  },

  frame: function (s, dx, dy) {
    var free = s.altKey;
    var limit = free ? 0.5 : Layout.guideDistance;
    var root = s.rootMember;
    var home = s.sectionOf(root.element);
    clearGuides();
    if (s.mode === 'resize') {
      LayoutDrag.resizeFrame(s, dx, dy, free, limit, home);
      return;
    }
    var box = s.box;
    // The section the dragged item would land in, by its centre.
    var centreY = (root.rect.top + root.rect.bottom) / 2 + dy;
    var target = sectionAt(s.sections, centreY) || home;
    var grid = target ? target.grid : null;
    var guideX = nearestGuide([box.left + dx, (box.left + box.right) / 2 + dx, box.right + dx], s.xLines, limit);
    var guideY = nearestGuide([box.top + dy, (box.top + box.bottom) / 2 + dy, box.bottom + dy], s.yLines, limit);
    if (!free && guideX) {
      dx += guideX.shift;
    } else if (!free && grid) {
      var x = root.start.left + dx - 30;
      dx += snapTo(x, grid.x) - x;
    }
    if (!free && guideY) {
      dy += guideY.shift;
    } else if (!free && grid && target && home) {
      // y counts from the top of the section the item lands in.
      var y = root.start.top + dy + (home.origin.y - target.origin.y);
      dy += snapTo(y, grid.y) - y;
    }
    // A single item stays inside the band it lands in, as it would print.
    if (target && s.members.length === 1) {
      var r = root.rect;
      var left = Math.min(Math.max(r.left + dx, target.origin.x), target.origin.x + Math.max(0, target.width - r.width));
      var top = Math.min(Math.max(r.top + dy, target.origin.y), target.origin.y + Math.max(0, target.height - r.height));
      dx = left - r.left;
      dy = top - r.top;
    }
    for (var i = 0; i < s.members.length; i++) {
      var m = s.members[i];
      m.element.style.left = Math.round(m.start.left + dx) + 'px';
      m.element.style.top = Math.round(m.start.top + dy) + 'px';
    }
    s.dx = dx;
    s.dy = dy;
    for (var j = 0; j < s.sections.length; j++) {
      var section = s.sections[j];
      section.element.classList.toggle('droptarget', section === target && target !== home);
      showSnapGrid(section.element, section.grid, section === target && !free);
    }
    // With Alt held a guide shows only where the edges line up already.
    if (guideX) {
      showGuide('x', guideX.line);
    }
    if (guideY) {
      showGuide('y', guideY.line);
    }
    var storedX = Math.round(root.start.left + dx) - 30;
    var storedY = Math.round(root.start.top + dy + (home && target ? home.origin.y - target.origin.y : 0));
    var where = target ? target.element.id : '';
    s.tip.textContent = 'x ' + storedX + '   y ' + storedY + (where ? '   ' + where : '') +
        (grid && !free ? '   \u25a6 ' + grid.x : '');
    s.tip.classList.toggle('snapping', !!grid && !free);
    s.tip.style.left = Math.round(root.rect.left + dx) + 'px';
    s.tip.style.top = Math.round(root.rect.top + dy - 22) + 'px';
    s.target = target;
    Layout.dragInfo = { item: root.element, x: storedX, y: storedY };
    Layout.updateInfo();
  },

  resizeFrame: function (s, dx, dy, free, limit, home) {
    var m = s.rootMember;
    var grid = home ? home.grid : null;
    var width = m.start.width;
    var height = m.start.height;
    if (s.edge !== 's') {
      var right = m.rect.right + dx;
      var guideX = nearestGuide([right], s.xLines, limit);
      if (!free && guideX) {
        dx += guideX.shift;
        showGuide('x', guideX.line);
      } else if (!free && grid) {
        var storedRight = m.start.left - 30 + m.start.width + dx;
        dx += snapTo(storedRight, grid.x) - storedRight;
      }
      width = Math.max(4, Math.round(m.start.width + dx));
      m.element.style.width = width + 'px';
    }
    if (s.edge !== 'e') {
      var bottom = m.rect.bottom + dy;
      var guideY = nearestGuide([bottom], s.yLines, limit);
      if (!free && guideY) {
        dy += guideY.shift;
        showGuide('y', guideY.line);
      } else if (!free && grid) {
        var storedBottom = m.start.top + m.start.height + dy;
        dy += snapTo(storedBottom, grid.y) - storedBottom;
      }
      height = Math.max(4, Math.round(m.start.height + dy));
      m.element.style.height = height + 'px';
    }
    var pictures = m.element.getElementsByTagName('img');
    for (var i = 0; i < pictures.length; i++) {
      pictures[i].setAttribute('width', Math.round(parseFloat(m.element.style.width) || m.element.offsetWidth));
      pictures[i].setAttribute('height', Math.round(parseFloat(m.element.style.height) || m.element.offsetHeight));
    }
    if (home) {
      showSnapGrid(home.element, grid, !free);
    }
    s.tip.textContent = 'w ' + width + '   h ' + height + (grid && !free ? '   \u25a6 ' + grid.x : '');
    s.tip.classList.toggle('snapping', !!grid && !free);
    s.tip.style.left = Math.round(m.rect.left) + 'px';
    s.tip.style.top = Math.round(m.rect.top - 22) + 'px';
  },

  end: function (s) {
    clearLayoutFeedback(s);
    Layout.dragInfo = null;
    var root = s.root;
    if (s.mode === 'resize') {
      if (typeof root.onResizeEnd === 'function') {
        root.onResizeEnd.call(root, parseFloat(root.style.width), parseFloat(root.style.height));
      } else {
        saveResizePos();
      }
      return;
    }
    // Each item lands in the section that holds its centre; its y then counts
    // from that section's top.
    for (var i = 0; i < s.members.length; i++) {
      var m = s.members[i];
      var home = s.sectionOf(m.element);
      var centre = (m.rect.top + m.rect.bottom) / 2 + s.dy;
      var target = sectionAt(s.sections, centre) || home;
      if (target && home && target !== home) {
        var top = parseFloat(m.element.style.top) + home.origin.y - target.origin.y;
        var left = parseFloat(m.element.style.left) + home.origin.x - target.origin.x;
        target.element.appendChild(m.element);
        m.element.style.top = Math.round(top) + 'px';
        m.element.style.left = Math.round(left) + 'px';
      }
    }
    if (typeof root.onDragEnd === 'function') {
      root.onDragEnd.call(root, parseFloat(root.style.left), parseFloat(root.style.top));
    } else {
      saveDragObjects();
    }
  },

  cancel: function (s) {
    clearLayoutFeedback(s);
    Layout.dragInfo = null;
    for (var i = 0; i < s.members.length; i++) {
      var m = s.members[i];
      m.element.style.left = m.start.left + 'px';
      m.element.style.top = m.start.top + 'px';
      if (s.mode === 'resize') {
        m.element.style.width = m.start.width + 'px';
        m.element.style.height = m.start.height + 'px';
      }
    }
    Layout.updateInfo();
  }
};

export function clearGuides() {
  var guides = Layout.outer.querySelectorAll('.layoutguide');
  for (var i = 0; i < guides.length; i++) {
    guides[i].remove();
  }
}

export function showGuide(axis, position) {
  var guide = layoutFeedback('layoutguide ' + (axis === 'x' ? 'verticalguide' : 'horizontalguide'));
  if (axis === 'x') {
    guide.style.left = Math.round(position) + 'px';
  } else {
    guide.style.top = Math.round(position) + 'px';
  }
}

/* ----- rubber band: a drag over empty space selects what it touches */

export const RubberBand = {
  current: null,

  press: function (event) {
    var target = event.target;
    if (Drag.current || RubberBand.current || (event.pointerType === 'mouse' && event.button !== 0)) {
      return;
    }
    if (target.closest(ITEM_SELECTOR) || target.closest('a[href], input, select, textarea, button, .sectionresizer')) {
      return;
    }
    var additive = event.shiftKey || event.ctrlKey || event.metaKey;
    clearfocus();
    if (event.pointerType === 'touch') {
      // A finger on empty space scrolls the page; a tap clears the selection.
      RubberBand.current = { tap: true, pointerId: event.pointerId, x: event.clientX, y: event.clientY };
      followPointer(true, RubberBand.move, RubberBand.release);
      return;
    }
    event.preventDefault();
    var outer = Layout.outer.getBoundingClientRect();
    var band = {
      pointerId: event.pointerId,
      startX: (event.clientX - outer.left) / Layout.zoom,
      startY: (event.clientY - outer.top) / Layout.zoom,
      startClientX: event.clientX,
      startClientY: event.clientY,
      scrollX: window.scrollX,
      scrollY: window.scrollY,
      clientX: event.clientX,
      clientY: event.clientY,
      base: additive ? Layout.selection.slice() : [],
      element: null,
      started: false,
      frameRequest: 0
    };
    if (!additive) {
      clearSelection();
    }
    band.items = layoutItems().filter(function (item) {
      return item.offsetParent !== null;
    }).map(function (item) {
      return { element: item, rect: layoutRect(item) };
    });
    RubberBand.current = band;
    try {
      Layout.outer.setPointerCapture(event.pointerId);
    } catch (e) {
      // The document listeners follow the pointer without it while it stays in the window.
    }
    followPointer(true, RubberBand.move, RubberBand.release);
  },

  move: function (event) {
    var band = RubberBand.current;
    if (!band || band.tap || event.pointerId !== band.pointerId) {
      return;
    }
    band.clientX = event.clientX;
    band.clientY = event.clientY;
    if (!band.started) {
      if (!pastDragThreshold(band.clientX, band.clientY, band.startClientX, band.startClientY)) {
        return;
      }
      band.started = true;
      band.element = layoutFeedback('rubberband');
    }
    requestSessionFrame(band, RubberBand.frame);
  },

  frame: function () {
    var band = RubberBand.current;
    if (!band) {
      return;
    }
    band.frameRequest = 0;
    var outer = Layout.outer.getBoundingClientRect();
    var x = (band.clientX - outer.left) / Layout.zoom;
    var y = (band.clientY - outer.top) / Layout.zoom;
    var left = Math.min(x, band.startX);
    var top = Math.min(y, band.startY);
    var right = Math.max(x, band.startX);
    var bottom = Math.max(y, band.startY);
    var style = band.element.style;
    style.left = left + 'px';
    style.top = top + 'px';
    style.width = right - left + 'px';
    style.height = bottom - top + 'px';
    for (var i = 0; i < band.items.length; i++) {
      var r = band.items[i].rect;
      var touched = r.left < right && r.right > left && r.top < bottom && r.bottom > top;
      var on = touched || band.base.indexOf(band.items[i].element) >= 0;
      if (on !== isSelected(band.items[i].element)) {
        setItemSelected(band.items[i].element, on);
      }
    }
    Layout.updateInfo();
  },

  release: function (event) {
    var band = RubberBand.current;
    if (!band || event.pointerId !== band.pointerId) {
      return;
    }
    followPointer(false, RubberBand.move, RubberBand.release);
    if (band.tap) {
      RubberBand.current = null;
      if (event.type === 'pointerup' && Math.abs(event.clientX - band.x) < 10 && Math.abs(event.clientY - band.y) < 10) {
        clearSelection();
      }
      return;
    }
    cancelSessionFrame(band);
    if (band.started) {
      // The last frame, drawn now: the pointer may have moved since the one before.
      band.clientX = event.clientX;
      band.clientY = event.clientY;
      RubberBand.frame();
      band.element.remove();
    }
    RubberBand.current = null;
  }
};

/* Dragging a section's bottom edge sets its height, snapped to the grid
   unless Alt is held. */
export const SectionResize = {
  begin: function (s) {
    var block = s.root;
    s.startHeight = parseFloat(getComputedStyle(block).height) || block.clientHeight;
    s.startStyle = block.style.height;
    s.unit = sectionUnit(block);
    s.grid = sectionGrid(block);
    // The band does not get shorter than its lowest item reaches.
    s.minHeight = 4;
    var items = layoutItems();
    for (var i = 0; i < items.length; i++) {
      if (items[i].parentNode === block && items[i].offsetParent !== null) {
        var g = Drag.geometry(items[i]);
        if (g.top >= 0) {
          s.minHeight = Math.max(s.minHeight, g.top + items[i].offsetHeight);
        }
      }
    }
    s.tip = layoutFeedback('dragtip');
    block.classList.add('resizingsection');
  },
  frame: function (s, dx, dy) {
    var block = s.root;
    var height = Math.max(4, s.startHeight + dy);
    if (!s.altKey && s.grid) {
      height = Math.max(s.grid.y, snapTo(height, s.grid.y));
    }
    if (height < s.minHeight) {
      height = !s.altKey && s.grid ? Math.ceil(s.minHeight / s.grid.y) * s.grid.y : s.minHeight;
    }
    block.style.height = height + 'px';
    showSnapGrid(block, s.grid, !s.altKey);
    s.value = pixelsInUnit(height, s.unit);
    s.tip.textContent = 'height ' + s.value + s.unit;
    s.tip.classList.toggle('snapping', !s.altKey && !!s.grid);
    var origin = layoutOrigin(block);
    s.tip.style.left = Math.round(origin.x) + 'px';
    s.tip.style.top = Math.round(origin.y + height + 4) + 'px';
  },
  end: function (s) {
    var block = s.root;
    clearLayoutFeedback(null);
    block.classList.remove('resizingsection');
    block.style.height = s.value + s.unit;
    setDesignerField(block.id + 'height', s.value);
    markDesignerDirty();
    placeNewFieldBox();
  },
  cancel: function (s) {
    clearLayoutFeedback(null);
    s.root.classList.remove('resizingsection');
    s.root.style.height = s.startStyle;
  }
};

export function addSectionResizer(block) {
  var handle = document.createElement('div');
  handle.className = 'sectionresizer';
  handle.title = 'Drag to change the height';
  block.appendChild(handle);
  Drag.init(handle, block, false);
  block.dragBehaviour = SectionResize;
}

