/* Script of the designer's Tables tab: the diagram of the report's tables.

   Each table is a box ("linktable", id the table name) that its header moves
   and its corner resizes (drag.js); its hidden fields
   name_xpos, name_ypos, name_width and name_height carry the box's place to
   the server with the next post. Each link is a picture ("linkimage") after
   its table's box whose click calls showLinking(from, to, join type).

   The boxes move within fixed bounds: not above the diagram's first row
   (145 px) nor left of its edge, 120 to 300 pixels wide and 80 to 400 high.

   updatelinking draws the links as lines in an SVG layer under the boxes:
   from the from field's row of its table to the target field's row where
   both can be found in the boxes' field lists, otherwise from box edge to
   box edge, with an arrow at the target. The boxes call it on every frame of
   a drag, so the lines follow them. The link pictures sit in the middle of
   their lines. */

import { Drag } from './drag.js';
import { Designer, designerFields, designerTabSubmit, markDesignerDirty, namedInput,
  setDesignerField } from './protocol.js';
import { exposeToMarkup } from './markup.js';
import { onPageLeft, pageSignal } from './inplace.js';
import { indexOfText, linkArguments, linkKey, linkRoute, rowAnchor, splitTableField } from './linkroutes.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

export const Linking = {
  ready: false,
  layer: null,
  links: [],
  selected: '',
  pendingKey: 'orvandel.pendinglink',
  scrollFrame: 0
};

function svgElement(name, attributes) {
  var element = document.createElementNS(SVG_NS, name);
  var names = Object.keys(attributes || {});
  for (var i = 0; i < names.length; i++) {
    element.setAttribute(names[i], attributes[names[i]]);
  }
  return element;
}

function linkMarker(id, className) {
  var marker = svgElement('marker', {
    id: id, viewBox: '0 0 10 10', refX: '9', refY: '5', markerWidth: '9', markerHeight: '9',
    markerUnits: 'userSpaceOnUse', orient: 'auto'
  });
  marker.appendChild(svgElement('path', { d: 'M0,1 L10,5 L0,9 z', class: className }));
  return marker;
}

function linkingSetup(diagram) {
  Linking.ready = true;
  if (getComputedStyle(diagram).position === 'static') {
    diagram.style.position = 'relative';
  }
  var layer = svgElement('svg', { class: 'linklines', 'aria-hidden': 'true' });
  var defs = svgElement('defs');
  defs.appendChild(linkMarker('linkarrow', 'linkarrowhead'));
  defs.appendChild(linkMarker('linkarrowselected', 'linkarrowhead selected'));
  var dot = svgElement('marker', {
    id: 'linkdot', viewBox: '0 0 8 8', refX: '4', refY: '4', markerWidth: '7', markerHeight: '7',
    markerUnits: 'userSpaceOnUse'
  });
  dot.appendChild(svgElement('circle', { cx: '4', cy: '4', r: '3', class: 'linkdothead' }));
  defs.appendChild(dot);
  layer.appendChild(defs);
  diagram.insertBefore(layer, diagram.firstChild);
  Linking.layer = layer;

  var images = diagram.querySelectorAll('img.linkimage');
  for (var i = 0; i < images.length; i++) {
    var args = linkArguments(images[i].getAttribute('onclick'));
    if (!args) {
      continue;
    }
    var link = {
      image: images[i],
      from: splitTableField(args.from),
      to: splitTableField(args.to),
      fromText: args.from,
      toText: args.to,
      type: args.type,
      path: svgElement('path', { class: 'linkline' })
    };
    layer.appendChild(link.path);
    if (!images[i].title) {
      var captions = { join: 'Join', left: 'Left Join', right: 'Right Join' };
      images[i].title = args.from + ' \u2192 ' + args.to + ' (' + (captions[args.type] || args.type) + ')';
    }
    images[i].addEventListener('mouseenter', linkHover.bind(null, link, true));
    images[i].addEventListener('mouseleave', linkHover.bind(null, link, false));
    Linking.links.push(link);
  }
  // Lines that end on a field row follow the field lists as they scroll.
  var lists = diagram.querySelectorAll('.linktablefields');
  for (var j = 0; j < lists.length; j++) {
    lists[j].addEventListener('scroll', linkingScrolled, { passive: true });
  }
  window.addEventListener('resize', updatelinking, { signal: pageSignal() });
}

function linkHover(link, on) {
  link.path.classList.toggle('hover', on);
}

function linkingScrolled() {
  if (!Linking.scrollFrame) {
    Linking.scrollFrame = requestAnimationFrame(function () {
      Linking.scrollFrame = 0;
      updatelinking();
    });
  }
}

/* The boxes of the diagram by table name (ids may be any table name, so
   they are looked up among the boxes only). */
function linkingBoxes(diagram) {
  var boxes = {};
  var all = diagram.querySelectorAll('div.linktable');
  for (var i = 0; i < all.length; i++) {
    boxes[all[i].id.toLowerCase()] = all[i];
  }
  return boxes;
}

function fieldRow(box, field) {
  if (!box || !field) {
    return null;
  }
  var rows = box.querySelectorAll('.linktablefields li');
  var found = indexOfText(rows, field, function (row) {
    return row.textContent.trim();
  });
  return found < 0 ? null : rows[found];
}

/* The height where a link's line meets its box at a field row, or null. */
function rowY(boxRect, row, place) {
  if (!row || row.offsetParent === null) {
    return null;
  }
  var list = row.closest('.linktablefields');
  return rowAnchor(boxRect, place(row), list ? place(list) : null);
}

/* Draws the link lines, places the link pictures and sizes the diagram. */
function updatelinking() {
  var diagram = document.getElementById('linking');
  if (!diagram) {
    applyPendingLink();
    return;
  }
  var first = !Linking.ready;
  if (first) {
    linkingSetup(diagram);
  }
  var bounds = diagram.getBoundingClientRect();
  var originX = bounds.left + diagram.clientLeft;
  var originY = bounds.top + diagram.clientTop;
  var place = function (element) {
    var r = element.getBoundingClientRect();
    return { left: r.left - originX, top: r.top - originY, right: r.right - originX, bottom: r.bottom - originY,
      width: r.width, height: r.height };
  };
  var boxes = linkingBoxes(diagram);
  var extentX = 0;
  var extentY = 0;
  var names = Object.keys(boxes);
  var rects = {};
  for (var i = 0; i < names.length; i++) {
    var r = place(boxes[names[i]]);
    rects[names[i]] = r;
    extentX = Math.max(extentX, r.right);
    extentY = Math.max(extentY, r.bottom);
  }
  for (var j = 0; j < Linking.links.length; j++) {
    var link = Linking.links[j];
    var fromName = link.from.table.toLowerCase();
    var toName = link.to.table.toLowerCase();
    var fromBox = boxes[fromName];
    var toBox = boxes[toName];
    var shown = !!(fromBox && toBox && fromBox !== toBox);
    link.path.style.display = shown ? '' : 'none';
    link.image.style.visibility = shown ? '' : 'hidden';
    if (!shown) {
      continue;
    }
    var fromRect = rects[fromName];
    var toRect = rects[toName];
    var route = linkRoute(fromRect, toRect,
      rowY(fromRect, fieldRow(fromBox, link.from.field), place),
      rowY(toRect, fieldRow(toBox, link.to.field), place));
    var selected = Linking.selected === linkKey(link.fromText, link.toText);
    link.path.setAttribute('d', route.d);
    link.path.setAttribute('class', 'linkline linkline' + link.type + (selected ? ' selected' : '') +
        (link.path.classList.contains('hover') ? ' hover' : ''));
    link.path.setAttribute('marker-end', selected ? 'url(#linkarrowselected)' : 'url(#linkarrow)');
    link.path.setAttribute('marker-start', 'url(#linkdot)');
    var image = link.image;
    image.classList.toggle('selectedlink', selected);
    var w = image.offsetWidth || 16;
    var h = image.offsetHeight || 16;
    image.style.left = Math.round(route.mid.x - w / 2) + 'px';
    image.style.top = Math.round(route.mid.y - h / 2) + 'px';
    extentX = Math.max(extentX, route.mid.x + 60);
  }
  var width = Math.ceil(Math.max(extentX + 40, diagram.clientWidth));
  var height = Math.ceil(extentY + 40);
  Linking.layer.setAttribute('width', width);
  Linking.layer.setAttribute('height', height);
  if (parseFloat(diagram.style.height) !== height) {
    diagram.style.height = height + 'px';
  }
  if (first) {
    applyPendingLink();
  }
}

/* ----- link selection */

function designerSelect(name) {
  return document.getElementById(name) || designerFields(name)[0] || null;
}

function chooseOption(select, value) {
  if (!select) {
    return false;
  }
  var found = indexOfText(select.options, String(value), function (option) {
    return option.value;
  });
  if (found < 0) {
    return false;
  }
  select.selectedIndex = found;
  return true;
}

/* Fills the Linking tab's selectors with a link. Without them on the page
   (another tab is shown) the Linking tab is opened and fills them on load. */
function showLinking(from, to, jointype) {
  var fromSelect = designerSelect('linkfromselector');
  var toSelect = designerSelect('linktoselector');
  if (!fromSelect || !toSelect) {
    try {
      sessionStorage.setItem(Linking.pendingKey, JSON.stringify({ from: from, to: to, type: jointype }));
    } catch (e) {
      // Without session storage the Linking tab opens without the link chosen.
    }
    linkingSubmit('linking');
    return;
  }
  chooseOption(fromSelect, from);
  chooseOption(toSelect, to);
  chooseOption(designerSelect('linktypeselector'), jointype || 'join');
  setDesignerField('lastlinkfrom', from);
  setDesignerField('lastlinkto', to);
  Linking.selected = linkKey(from, to);
  var toolbar = document.getElementById('linkingtoolbar');
  if (toolbar) {
    toolbar.classList.remove('linkchosen');
    // Restarts the highlight of the filled controls.
    void toolbar.offsetWidth;
    toolbar.classList.add('linkchosen');
  }
  if (Linking.ready) {
    updatelinking();
  }
}

function applyPendingLink() {
  var pending = null;
  try {
    pending = sessionStorage.getItem(Linking.pendingKey);
    if (pending && designerSelect('linkfromselector')) {
      sessionStorage.removeItem(Linking.pendingKey);
    } else {
      pending = null;
    }
  } catch (e) {
    pending = null;
  }
  if (pending) {
    try {
      var link = JSON.parse(pending);
      showLinking(link.from, link.to, link.type);
    } catch (e) {
      // A damaged entry is dropped.
    }
  }
}

/* ----- the boxes */

function linkTableCursor(event, header) {
  if (header && !Drag.current) {
    header.style.cursor = 'move';
  }
}

function setTableBoxField(box, suffix, value) {
  var field = namedInput(box, box.id + suffix);
  if (field && !isNaN(value) && field.value !== String(Math.round(value))) {
    field.value = String(Math.round(value));
    markDesignerDirty();
  }
}

function tableBoxOf(element) {
  if (element && element.classList && element.classList.contains('linktable')) {
    return element;
  }
  return null;
}

/* Copies the box's inline style properties into its hidden fields. */
function saveTableBoxFields(element, pairs) {
  var box = tableBoxOf(element);
  if (!box) {
    return;
  }
  for (var i = 0; i < pairs.length; i++) {
    setTableBoxField(box, pairs[i][0], parseFloat(box.style[pairs[i][1]]));
  }
  updatelinking();
}

/* Called with the box when a move ends: its position goes to name_xpos and name_ypos. */
function saveTableDragPos() {
  saveTableBoxFields(this, [['_xpos', 'left'], ['_ypos', 'top']]);
}

/* Called with the box when a resize ends: its size goes to name_width and name_height. */
function saveTableSizePos() {
  saveTableBoxFields(this, [['_width', 'width'], ['_height', 'height']]);
}

/* Field repair page: fills "datafields" with the fields of the table of the
   missing field chosen in "fielderror", from the page's hidden lists. */
function showTableFields() {
  var missing = designerSelect('fielderror');
  var target = designerSelect('datafields');
  if (!missing || !target || !missing.value) {
    return;
  }
  var table = splitTableField(missing.value).table;
  var lists = document.querySelectorAll('ul.hiddentables');
  var list = null;
  for (var i = 0; i < lists.length; i++) {
    if (lists[i].id === table) {
      list = lists[i];
      break;
    }
  }
  if (!list) {
    return;
  }
  while (target.options.length) {
    target.remove(0);
  }
  var items = list.getElementsByTagName('li');
  for (var j = 0; j < items.length; j++) {
    var name = items[j].textContent.trim();
    target.add(new Option(name, name));
  }
}

function linkingSubmit(tab) {
  designerTabSubmit('linkingpage', tab);
}

/* Each box moves by its header and resizes by its corner, its lines
   following on every frame. */
function setupTableBoxes() {
  var boxes = document.querySelectorAll('#linking div.linktable');
  for (var i = 0; i < boxes.length; i++) {
    var box = boxes[i];
    if (box.onDragEnd) {
      continue;
    }
    Drag.init(namedChild(box, box.id + 'corner'), box, true, 0, null, 145, 550, 120, 300, 80, 400);
    Drag.init(namedChild(box, box.id + 'header'), box, false, 0, null, 145, 550, 120, 300, 80, 400);
    box.onDrag = updatelinking;
    box.onDragEnd = saveTableDragPos;
    box.onResizeEnd = saveTableSizePos;
  }
}

/* The element of that id inside the box (ids may be any table name, so
   they are looked up among the box's own elements). */
function namedChild(box, id) {
  var all = box.querySelectorAll('[id]');
  for (var i = 0; i < all.length; i++) {
    if (all[i].id === id) {
      return all[i];
    }
  }
  return null;
}

Designer.pointerBusy = () => !!Drag.current;
setupTableBoxes();
document.addEventListener('designerpageshown', setupTableBoxes);

exposeToMarkup({ updatelinking, linkingSubmit, showLinking, linkTableCursor, showTableFields });

// A diagram shown again in place is set up afresh.
onPageLeft(function () {
  Linking.ready = false;
  Linking.layer = null;
  Linking.links = [];
});
