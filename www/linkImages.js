/* Script of the designer's Tables tab: the diagram of the report's tables.

   Each table is a box ("linktable", id the table name) that its header moves
   and its corner resizes (Drag.init of toolbar.js); its hidden fields
   name_xpos, name_ypos, name_width and name_height carry the box's place to
   the server with the next post. Each link is a picture ("linkimage") after
   its table's box whose click calls showLinking(from, to, join type).

   updatelinking draws the links as lines in an SVG layer under the boxes:
   from the from field's row of its table to the target field's row where
   both can be found in the boxes' field lists, otherwise from box edge to
   box edge, with an arrow at the target. The boxes call it on every frame of
   a drag, so the lines follow them. The link pictures sit in the middle of
   their lines. */

var SVG_NS = 'http://www.w3.org/2000/svg';

var Linking = {
  ready: false,
  layer: null,
  links: [],
  selected: '',
  pendingKey: 'orvandel.pendinglink',
  scrollFrame: 0
};

function linkingSubmit(tab) {
  designerTabSubmit('linkingpage', tab);
}

/* The three quoted arguments of a link picture's showLinking call. */
function linkArguments(image) {
  var call = image.getAttribute('onclick') || '';
  var quoted = /(['"])((?:\\.|(?!\1)[^\\])*)\1/g;
  var found = [];
  var match;
  var start = call.indexOf('showLinking');
  quoted.lastIndex = start < 0 ? 0 : start;
  while ((match = quoted.exec(call)) !== null && found.length < 3) {
    found.push(match[2].replace(/\\(.)/g, '$1'));
  }
  return found.length >= 2 ? { from: found[0], to: found[1], type: found[2] || 'join' } : null;
}

function splitTableField(value) {
  var dot = value.indexOf('.');
  return dot < 0 ? { table: value, field: '' } : { table: value.slice(0, dot), field: value.slice(dot + 1) };
}

function linkKey(from, to) {
  return (from + '\u0001' + to).toLowerCase();
}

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
    var args = linkArguments(images[i]);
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
  window.addEventListener('resize', updatelinking);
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

/* The index of the first of the elements whose text is wanted, else of the
   first whose text is wanted but for case (as the server compares names);
   -1 for none. */
function indexOfText(elements, wanted, textOf) {
  var lower = wanted.toLowerCase();
  var loose = -1;
  for (var i = 0; i < elements.length; i++) {
    var text = textOf(elements[i]);
    if (text === wanted) {
      return i;
    }
    if (loose < 0 && text.toLowerCase() === lower) {
      loose = i;
    }
  }
  return loose;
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

/* Where a line meets a box at the height of a field row: the row's middle,
   kept inside the visible part of the box's field list. */
function rowAnchor(boxRect, row, place) {
  if (!row || row.offsetParent === null) {
    return null;
  }
  var rowRect = place(row);
  var list = row.closest('.linktablefields');
  var listRect = list ? place(list) : boxRect;
  var top = Math.max(boxRect.top, listRect.top) + 3;
  var bottom = Math.min(boxRect.bottom, listRect.bottom) - 3;
  if (bottom < top) {
    return null;
  }
  return Math.max(top, Math.min(bottom, (rowRect.top + rowRect.bottom) / 2));
}

/* The point where the line from the box's centre towards (x, y) leaves the box. */
function boxExit(rect, x, y) {
  var cx = (rect.left + rect.right) / 2;
  var cy = (rect.top + rect.bottom) / 2;
  var dx = x - cx;
  var dy = y - cy;
  if (!dx && !dy) {
    return { x: cx, y: cy };
  }
  var tx = dx ? (rect.width / 2) / Math.abs(dx) : Infinity;
  var ty = dy ? (rect.height / 2) / Math.abs(dy) : Infinity;
  var t = Math.min(tx, ty, 1);
  return { x: cx + dx * t, y: cy + dy * t };
}

function linkRoute(fromRect, toRect, fromY, toY) {
  if (fromY === null && toY === null) {
    var a = boxExit(fromRect, (toRect.left + toRect.right) / 2, (toRect.top + toRect.bottom) / 2);
    var b = boxExit(toRect, (fromRect.left + fromRect.right) / 2, (fromRect.top + fromRect.bottom) / 2);
    return { d: 'M' + a.x + ',' + a.y + ' L' + b.x + ',' + b.y, mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 } };
  }
  var y1 = fromY === null ? (fromRect.top + fromRect.bottom) / 2 : fromY;
  var y2 = toY === null ? (toRect.top + toRect.bottom) / 2 : toY;
  var x1;
  var x2;
  var out;
  var into;
  if (toRect.left >= fromRect.right + 16) {
    x1 = fromRect.right; x2 = toRect.left; out = 1; into = -1;
  } else if (toRect.right <= fromRect.left - 16) {
    x1 = fromRect.left; x2 = toRect.right; out = -1; into = 1;
  } else {
    // Boxes above each other: the line loops out on their right.
    x1 = fromRect.right; x2 = toRect.right; out = 1; into = 1;
  }
  var reach = Math.max(40, Math.abs(x2 - x1) / 2);
  var c1x = x1 + out * reach;
  var c2x = x2 + into * reach;
  var mid = {
    x: (x1 + 3 * c1x + 3 * c2x + x2) / 8,
    y: (y1 + 3 * y1 + 3 * y2 + y2) / 8
  };
  return {
    d: 'M' + x1 + ',' + y1 + ' C' + c1x + ',' + y1 + ' ' + c2x + ',' + y2 + ' ' + x2 + ',' + y2,
    mid: mid
  };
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
      rowAnchor(fromRect, fieldRow(fromBox, link.from.field), place),
      rowAnchor(toRect, fieldRow(toBox, link.to.field), place));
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
