/* The Layout tab (loaded by its page alone): sets the page up (setupPage)
   and holds the functions of its toolbars, its sections and groups and its
   keys. The items, the pointer work, the undo steps and the colours are in
   layoutitems.js, layoutdrag.js, layoutsteps.js and colourpick.js. */

import { Drag } from './drag.js';
import { cssUrl } from './snap.js';
import { isTypingTarget } from './form.js';
import { Designer, designerFieldValue, designerFields, designerSaveThen, designerSubmit, designerTabSubmit,
  markDesignerDirty, setDesignerField } from './protocol.js';
import { exposeToMarkup } from './markup.js';
import { onPageLeft, pageSignal } from './inplace.js';
import { setupPropertyPanel } from './properties.js';
import { setupFieldList } from './fieldlist.js';
import { setupClipboard } from './clipboard.js';
import { setupZoom } from './zoom.js';
import { setupRulers } from './rulers.js';
import { setupOutline } from './outline.js';
import { colourPopUp } from './colourpick.js';
import { ITEM_SELECTOR, Layout, clearSelection, clearfocus, fieldResizeCursor, flagButtonsFor,
  isLayoutSection, isTextItem, itemDeleted, itemField, itemSection, itemSuppressed, itemValue,
  layoutItems, layoutRect, layoutSections, placeNewFieldBox, saveDragObjects, saveResizePos,
  sectionGrid, sectionUnit, setItemSelected, setItemValue, selectOnly, isSelected } from './layoutitems.js';
import { LayoutDrag, RubberBand, addSectionResizer } from './layoutdrag.js';
import { LayoutSteps } from './layoutsteps.js';
import './displayformat.js';

/* ----- keyboard */

function layoutKeyDown(event) {
  if (Drag.current || event.defaultPrevented || isTypingTarget(event.target) ||
      (Designer.dialog && Designer.dialog.open)) {
    return;
  }
  var key = event.key;
  if ((event.ctrlKey || event.metaKey) && (key === 'a' || key === 'A')) {
    var items = layoutItems();
    for (var i = 0; i < items.length; i++) {
      setItemSelected(items[i], true);
    }
    Layout.updateInfo();
    event.preventDefault();
    return;
  }
  if (event.ctrlKey || event.metaKey || event.altKey) {
    return;
  }
  if (key === 'Escape') {
    if (Layout.selection.length) {
      clearSelection();
      event.preventDefault();
    }
    return;
  }
  if (!Layout.selection.length) {
    return;
  }
  if (key === 'Delete' || key === 'Backspace') {
    deleteItem();
    event.preventDefault();
    return;
  }
  var moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  var move = moves[key];
  if (!move) {
    return;
  }
  event.preventDefault();
  var grid = sectionGrid(itemSection(Layout.selection[Layout.selection.length - 1]));
  var stepX = event.shiftKey ? (grid ? grid.x : Layout.snapStep) : 1;
  var stepY = event.shiftKey ? (grid ? grid.y : Layout.snapStep) : 1;
  var sections = layoutSections();
  var focused = document.activeElement;
  for (var j = 0; j < Layout.selection.length; j++) {
    var item = Layout.selection[j];
    var g = Drag.geometry(item);
    var top = Math.round(g.top + move[1] * stepY);
    var section = item.parentNode;
    var at = sections.indexOf(section);
    // Past a band's edge the item goes on into the next band, or the one before.
    if (move[1] > 0 && at >= 0 && at < sections.length - 1 && top + g.height > section.clientHeight) {
      sections[at + 1].appendChild(item);
      top = 0;
    } else if (move[1] < 0 && at > 0 && top < 0 && itemValue(item, 'y') !== '-45') {
      sections[at - 1].appendChild(item);
      top = Math.max(0, sections[at - 1].clientHeight - g.height);
    }
    item.style.left = Math.round(g.left + move[0] * stepX) + 'px';
    item.style.top = top + 'px';
  }
  saveDragObjects();
  // An item moved into another band loses the focus with its place: it gets it back.
  if (focused && focused.classList && focused.classList.contains('layoutitem') && document.activeElement !== focused) {
    focused.focus({ preventScroll: true });
  }
  if (focused && focused.classList && focused.classList.contains('layoutitem')) {
    focused.scrollIntoView({ block: 'nearest' });
  }
}

/* ----- functions of the layout page's toolbars */

function selectedItems(filter) {
  return Layout.selection.filter(function (item) {
    return !itemDeleted(item) && (!filter || filter(item));
  });
}

/* Marks the selected items deleted (posted as M + "delete") and hides them. */
function deleteItem() {
  var items = selectedItems();
  for (var i = 0; i < items.length; i++) {
    setItemSelected(items[i], false);
    setItemValue(items[i], 'delete', 'true');
    items[i].classList.add('deleteditem');
    items[i].style.display = 'none';
  }
  if (items.length) {
    markDesignerDirty();
  }
  Layout.updateInfo();
}

function setfont() {
  var select = document.getElementById('fontselect') || designerFields('fontselect')[0];
  if (!select || !select.value) {
    return;
  }
  var items = selectedItems(isTextItem);
  for (var i = 0; i < items.length; i++) {
    setItemValue(items[i], 'fontname', select.value);
    items[i].style.fontFamily = select.value;
  }
  if (items.length) {
    markDesignerDirty();
  }
}

function itemFontSize(item) {
  var size = parseInt(itemValue(item, 'fontsize'), 10);
  if (!(size > 0)) {
    size = Math.round(parseFloat(getComputedStyle(item).fontSize)) || 12;
  }
  return size;
}

function setItemFontSize(item, size) {
  size = Math.max(1, Math.min(200, size));
  setItemValue(item, 'fontsize', size);
  item.style.fontSize = size + 'px';
}

function changeFontSize(step) {
  var items = selectedItems(isTextItem);
  for (var i = 0; i < items.length; i++) {
    setItemFontSize(items[i], itemFontSize(items[i]) + step);
  }
  if (items.length) {
    markDesignerDirty();
  }
  Layout.updateInfo();
}

function upFontSize() {
  changeFontSize(1);
}

function downFontSize() {
  changeFontSize(-1);
}

/* Bold, italic and underline switch on for all selected items unless all
   have it already, then off; the alignments set the text alignment. */
function setFontStyle(kind) {
  var items = selectedItems(isTextItem);
  if (!items.length) {
    return;
  }
  var flags = {
    bold: ['fontWeight', 'bold', 'normal'],
    italic: ['fontStyle', 'italic', 'normal'],
    underline: ['textDecoration', 'underline', 'none']
  };
  var alignments = { alignleft: 'left', aligncentre: 'center', aligncenter: 'center', alignright: 'right',
    alignjustify: 'justify' };
  var i;
  if (flags[kind]) {
    var all = items.every(function (item) {
      return itemValue(item, kind) === 'true';
    });
    for (i = 0; i < items.length; i++) {
      setItemValue(items[i], kind, all ? 'false' : 'true');
      items[i].style[flags[kind][0]] = all ? flags[kind][2] : flags[kind][1];
    }
  } else if (alignments[kind]) {
    for (i = 0; i < items.length; i++) {
      setItemValue(items[i], 'textalign', alignments[kind]);
      items[i].style.textAlign = alignments[kind];
    }
  } else {
    return;
  }
  markDesignerDirty();
  Layout.updateInfo();
}

/* Lines the selected items up on the edge of the one furthest out. */
function doAlign(side) {
  var items = selectedItems();
  if (items.length < 2) {
    return;
  }
  var rects = items.map(layoutRect);
  var edge = {
    left: Math.min.apply(null, rects.map(function (r) { return r.left; })),
    top: Math.min.apply(null, rects.map(function (r) { return r.top; })),
    right: Math.max.apply(null, rects.map(function (r) { return r.right; })),
    bottom: Math.max.apply(null, rects.map(function (r) { return r.bottom; }))
  }[side];
  if (edge === undefined) {
    return;
  }
  for (var i = 0; i < items.length; i++) {
    var g = Drag.geometry(items[i]);
    if (side === 'left' || side === 'right') {
      items[i].style.left = Math.round(g.left + edge - rects[i][side]) + 'px';
    } else {
      items[i].style.top = Math.round(g.top + edge - rects[i][side]) + 'px';
    }
  }
  saveDragObjects();
}

/* Gives the selected items the largest ('up') or smallest ('down') font size among them. */
function normalize(direction) {
  var items = selectedItems(isTextItem);
  if (items.length < 2) {
    return;
  }
  var sizes = items.map(itemFontSize);
  var size = direction === 'down' ? Math.min.apply(null, sizes) : Math.max.apply(null, sizes);
  for (var i = 0; i < items.length; i++) {
    setItemFontSize(items[i], size);
  }
  markDesignerDirty();
  Layout.updateInfo();
}

/* Brings the selected items in front of, or behind, the others of the view.
   The report keeps no stacking order, so this only helps to reach covered items.
   Items stay above the sections' height grips (which lie below 100). */
function setZIndex(where) {
  var chosen = selectedItems();
  if (!chosen.length) {
    return;
  }
  var items = layoutItems();
  var depth = function (item) {
    var z = parseInt(getComputedStyle(item).zIndex, 10);
    return isNaN(z) ? 0 : z;
  };
  var order = items.map(function (item, index) {
    return { item: item, z: depth(item), index: index };
  }).sort(function (a, b) {
    return a.z - b.z || a.index - b.index;
  }).map(function (entry) {
    return entry.item;
  });
  var rest = order.filter(function (item) {
    return chosen.indexOf(item) < 0;
  });
  var moved = order.filter(function (item) {
    return chosen.indexOf(item) >= 0;
  });
  order = where === 'back' ? moved.concat(rest) : rest.concat(moved);
  for (var i = 0; i < order.length; i++) {
    order[i].style.zIndex = String(100 + i + 1);
  }
}

/* Shows the selected pictures tiled ('tile') or stretched to the item ('stretch'). */
function setImage(how) {
  var items = selectedItems(function (item) {
    return item.classList.contains('structuredatagraph') && itemField(item, 'stretch');
  });
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    var stretch = how === 'stretch';
    setItemValue(item, 'stretch', stretch ? 'true' : 'false');
    var picture = item.querySelector('img.reportimage');
    if (stretch && !picture) {
      var url = cssUrl(getComputedStyle(item).backgroundImage);
      if (url) {
        picture = document.createElement('img');
        picture.className = 'reportimage';
        picture.src = url;
        picture.alt = itemValue(item, '');
        picture.setAttribute('width', Math.round(parseFloat(item.style.width) || item.offsetWidth));
        picture.setAttribute('height', Math.round(parseFloat(item.style.height) || item.offsetHeight));
        item.insertBefore(picture, item.firstChild);
      }
      item.style.backgroundImage = 'none';
    } else if (!stretch && picture) {
      item.style.backgroundImage = 'url("' + picture.src + '")';
      picture.remove();
    }
  }
  if (items.length) {
    markDesignerDirty();
  }
}

/* Suppresses the selected items, or shows them again when all are suppressed. */
function suppress() {
  var items = selectedItems();
  if (!items.length) {
    return;
  }
  var all = items.every(itemSuppressed);
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    setItemValue(item, 'suppress', all ? 'false' : 'true');
    item.classList.toggle('suppresseditem', !all);
    if (isTextItem(item)) {
      var colour = itemValue(item, 'fontcolour');
      item.style.color = !all ? 'gray' : colour ? '#' + colour : '';
    }
  }
  markDesignerDirty();
}

/* ----- sections and groups */

/* Switches the flag field of that name ("true" or "false"); gives whether it is now on. */
function toggleDesignerFlag(name) {
  var on = designerFieldValue(name) !== 'true';
  setDesignerField(name, on ? 'true' : 'false');
  return on;
}

/* Switches a section's suppression; the section shows it with a dashed border. */
function suppressGroup(section) {
  var on = toggleDesignerFlag(section + 'suppress');
  var block = document.getElementById(section);
  if (block) {
    block.classList.toggle('suppressedsection', on);
    block.style.borderStyle = on ? 'dashed' : 'solid';
  }
  flagButtonsFor("suppressGroup('" + section + "')").forEach(function (button) {
    button.style.borderColor = on ? 'yellow' : '';
  });
  markDesignerDirty();
}

/* Switches a section's flag ('suppressempty'). */
function suppressEmpty(section, flag) {
  var on = toggleDesignerFlag(section + (flag || 'suppressempty'));
  flagButtonsFor("suppressEmpty('" + section + "'").forEach(function (button) {
    button.style.borderColor = on ? 'yellow' : '';
  });
  markDesignerDirty();
}

/* Switches a section's new page before or after ('newpagebefore', 'newpageafter'). */
function forceNewPage(section, flag) {
  var on = toggleDesignerFlag(section + flag);
  var buttons = flagButtonsFor("forceNewPage('" + section + "', '" + flag + "')");
  for (var i = 0; i < buttons.length; i++) {
    buttons[i].classList.toggle('newpageselected', on);
    buttons[i].classList.toggle('nonewpageselected', !on);
  }
  markDesignerDirty();
}

/* Switches a group's reverse sort; applied when the page is next posted. */
function reverseGroupTemp(index) {
  var on = toggleDesignerFlag('group' + index + 'reverse');
  var button = document.getElementById('reversesort');
  if (button) {
    button.style.borderColor = on ? 'yellow' : '';
  }
  markDesignerDirty();
}

/* A click on a section's caption opens the group toolbar for that section. */
function groupEditSubmit(tab, group, section) {
  setDesignerField('group', group || '');
  setDesignerField('section', section || '');
  setDesignerField('groupname', '');
  designerTabSubmit('fieldpage', tab || 'groups');
}

/* A click on a group's field opens the group toolbar on that group. */
function groupChangeSubmit(tab, group) {
  setDesignerField('group', '');
  setDesignerField('section', '');
  setDesignerField('groupname', group || '');
  designerTabSubmit('fieldpage', tab || 'groups');
}

/* Group edits do not apply the page's other fields, so unsaved changes are
   saved first. */
function groupSubmit(type) {
  designerSaveThen(function () {
    var current = designerFieldValue('editgroupname');
    setDesignerField('groupedittype', type);
    if (current) {
      setDesignerField('editgroupname', current);
    }
    designerSubmit();
  });
}

function createGroup() {
  groupSubmit('addgroup');
}

function deleteGroup() {
  groupSubmit('deletegroup');
}

/* ----- the section height typed in the group toolbar */

function sectionHeightTyped(event) {
  var input = event.target;
  setDesignerField(input.name, input.value);
  LayoutSteps.typed = input;
  markDesignerDirty();
  var block = document.getElementById(input.name.replace(/height$/i, ''));
  var height = Number(input.value);
  if (isLayoutSection(block) && height > 0) {
    block.style.height = height + sectionUnit(block);
  }
}

/* ----- setting the page up */

function layoutItemFocused(event) {
  var item = event.currentTarget;
  // A click selects on its own (with Shift and Ctrl as it says); only the
  // keyboard's focus chooses the item here.
  if (Drag.current || isSelected(item) || !item.matches(':focus-visible')) {
    return;
  }
  selectOnly(item);
}

function setupPage() {
  if (Layout.ready) {
    return;
  }
  var outer = document.getElementById('reportwriterouter');
  if (!outer) {
    return;
  }
  Layout.ready = true;
  Layout.outer = outer;
  var all = outer.querySelectorAll(ITEM_SELECTOR);
  for (var i = 0; i < all.length; i++) {
    var item = all[i];
    if (!item.dragConfig) {
      Drag.init(item, null, false);
    }
    item.dragBehaviour = LayoutDrag;
    if (typeof item.onDragEnd !== 'function') {
      item.onDragEnd = saveDragObjects;
    }
    if (typeof item.onResizeEnd !== 'function') {
      item.onResizeEnd = saveResizePos;
    }
    item.classList.add('layoutitem');
    // Reachable with Tab: the item the keyboard comes to is the one selected,
    // so the arrow keys, Delete and the toolbars work on it.
    item.tabIndex = 0;
    item.addEventListener('focus', layoutItemFocused);
    var section = document.getElementById(itemValue(item, 'section'));
    if (isLayoutSection(section) && item.parentNode !== section) {
      section.appendChild(item);
    }
    if (itemDeleted(item)) {
      item.style.display = 'none';
    } else if (itemValue(item, 'selected') === 'true') {
      setItemSelected(item, true);
    }
    if (itemSuppressed(item)) {
      item.classList.add('suppresseditem');
    }
  }
  var sections = layoutSections();
  for (var j = 0; j < sections.length; j++) {
    if (designerFieldValue(sections[j].id + 'suppress') === 'true') {
      sections[j].classList.add('suppressedsection');
    }
    addSectionResizer(sections[j]);
  }
  outer.addEventListener('pointerdown', RubberBand.press);
  document.addEventListener('keydown', layoutKeyDown, { signal: pageSignal() });
  // The section height typed in the group toolbar is the one posted; the
  // section block's copy and the section's box follow it.
  var heights = document.querySelectorAll('input.heightedit');
  for (var k = 0; k < heights.length; k++) {
    heights[k].addEventListener('input', sectionHeightTyped);
    // Leaving the box ends its typing: typing there again is a new step.
    heights[k].addEventListener('change', LayoutSteps.endTyping);
    // The band the group toolbar works on stands out.
    var edited = document.getElementById(heights[k].name.replace(/height$/i, ''));
    if (isLayoutSection(edited)) {
      edited.classList.add('editedsection');
    }
  }
  placeNewFieldBox();
  window.addEventListener('resize', placeNewFieldBox, { signal: pageSignal() });
  // The stylesheets may still be loading: place it again once they are in.
  window.addEventListener('load', placeNewFieldBox, { signal: pageSignal() });
  setupPropertyPanel(outer);
  setupFieldList();
  setupClipboard({ deleteItem, doAlign, setZIndex });
  setupZoom();
  setupRulers();
  setupOutline();
  Layout.updateInfo();
  LayoutSteps.start();
  // The page's own changes are undone before the server's (history.js).
  Designer.localSteps = LayoutSteps;
  Designer.pointerBusy = () => !!Drag.current;
}

// A layout shown again in place is set up afresh.
onPageLeft(function () {
  Layout.ready = false;
  Layout.outer = null;
  Layout.selection = [];
  Layout.guides = [];
  Layout.dragInfo = null;
});

exposeToMarkup({
  setupPage, fieldResizeCursor, clearfocus, groupEditSubmit, groupChangeSubmit, colourPopUp,
  suppressGroup, suppressEmpty, forceNewPage, reverseGroupTemp, setfont, upFontSize, downFontSize,
  setFontStyle, deleteItem, doAlign, normalize, setZIndex, setImage, suppress, groupSubmit,
  createGroup, deleteGroup
});

document.addEventListener('DOMContentLoaded', setupPage);
