/* The Layout tab's property panel: the selection's place and size, typed in
   the report's unit (snapped to the band's grid when it has one), its font,
   size, bold, italic, underline, alignment, text colour and background.
   A change applies to every selected item (the text properties to those
   that show text) and is posted with the page's other fields, as the
   toolbars' changes are. The panel shows the last item selected.

   The canvas shows an item's text as it prints, wrapped inside its box;
   an item whose text does not fit is marked. */

import { Drag } from './drag.js';
import { normalColour } from './colour.js';
import { markDesignerDirty } from './protocol.js';
import { pageSignal } from './inplace.js';
import { Layout, isLayoutSection, isTextItem, itemDeleted, itemValue, saveDragObjects, saveResizePos, sectionGrid,
  sectionUnit, setItemValue } from './layoutitems.js';
import { lengthInUnit, snapTo, unitInPixels } from './snap.js';

// The page shows items 30 pixels to the right of their place in the band.
const ITEM_OFFSET_X = 30;

const ITEM_KINDS = {
  field: 'Data field', summary: 'Summary', label: 'Label', special: 'Special field', formula: 'Formula',
  parameter: 'Parameter', box: 'Box', graph: 'Chart', image: 'Picture'
};

/* What an item is, in words: "Data field customers.name". */
export function itemDescription(item) {
  const kind = (/(field|summary|label|special|formula|parameter|box|graph|image)\d+$/i.exec(item.id) || [])[1] || '';
  const words = ITEM_KINDS[kind.toLowerCase()] || 'Item';
  const text = item.textContent.trim().replace(/\s+/g, ' ');
  return text ? words + ' ' + text : words;
}

const panel = { element: null, item: null, what: null, unit: null, text: null };

/* Names an item for assistive technology: what it is, its band and place
   ("Data field customers.name, body, x 12.7 mm"). */
export function nameItem(item) {
  const band = item.parentNode && isLayoutSection(item.parentNode) ? item.parentNode.id : '';
  const unit = unitOf(item);
  const g = Drag.geometry(item);
  item.setAttribute('role', 'button');
  item.setAttribute('aria-pressed', item.classList.contains('selecteditem') ? 'true' : 'false');
  item.setAttribute('aria-label', itemDescription(item) + (band ? ', ' + band : '') + ', x ' +
    lengthInUnit(g.left - ITEM_OFFSET_X, unit) + ' ' + unit + ', y ' + lengthInUnit(g.top, unit) + ' ' + unit);
}

function element(tag, attributes = {}, text = '') {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    e.setAttribute(name, value);
  }
  if (text) {
    e.textContent = text;
  }
  return e;
}

// A labelled control in a row of the panel.
function row(parent, caption, control) {
  const label = element('label', { for: control.id });
  label.textContent = caption;
  const line = element('div', { class: 'propertyrow' });
  line.append(label, control);
  parent.appendChild(line);
  return control;
}

function colourControls(parent, id, caption) {
  const line = element('div', { class: 'propertyrow' });
  const label = element('label', { for: id }, caption);
  const picker = element('input', { type: 'color', id: id });
  const hex = element('input', { type: 'text', id: id + 'hex', size: '7', maxlength: '7',
    'aria-label': caption + ' as hexadecimal digits', placeholder: 'RRGGBB', spellcheck: 'false', autocomplete: 'off' });
  line.append(label, picker, hex);
  parent.appendChild(line);
  // The colours the report uses already, a click away.
  const recent = element('div', { class: 'recentcolours', role: 'group', 'aria-label': caption + ': the report\'s colours' });
  recent.dataset.for = id;
  parent.appendChild(recent);
}

// The colours the report's items use, most used first.
function reportColours() {
  const counts = new Map();
  for (const item of Layout.outer ? Layout.outer.querySelectorAll('.layoutitem') : []) {
    for (const property of ['fontcolour', 'colour']) {
      const colour = normalColour(itemValue(item, property)).toLowerCase();
      if (colour) {
        counts.set(colour, (counts.get(colour) || 0) + 1);
      }
    }
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1]).map(([colour]) => colour).slice(0, 8);
}

function showRecentColours() {
  const colours = reportColours();
  for (const box of panel.element.querySelectorAll('.recentcolours')) {
    const shown = [...box.children].map((b) => b.dataset.colour).join();
    if (shown === colours.join()) {
      continue;
    }
    box.replaceChildren(...colours.map((colour) => {
      const swatch = element('button', { type: 'button', class: 'colourswatch', title: '#' + colour,
        'aria-label': '#' + colour });
      swatch.dataset.colour = colour;
      swatch.style.backgroundColor = '#' + colour;
      return swatch;
    }));
  }
}

function buildPanel() {
  const aside = element('aside', { id: 'propertypanel', 'aria-labelledby': 'propertyheading' });
  aside.appendChild(element('h2', { id: 'propertyheading' }, 'Properties'));
  panel.what = aside.appendChild(element('p', { id: 'propertywhat', 'aria-live': 'polite' }));
  const place = element('fieldset', { id: 'propertyplace' });
  panel.unit = place.appendChild(element('legend', { id: 'propertyunit' }, 'Place and size'));
  for (const [id, caption] of [['propx', 'X'], ['propy', 'Y'], ['propwidth', 'Width'], ['propheight', 'Height']]) {
    row(place, caption, element('input', { type: 'number', id: id, step: 'any', min: id === 'propwidth' || id === 'propheight' ? '1' : '' }));
  }
  aside.appendChild(place);
  const text = element('fieldset', { id: 'propertytext' });
  panel.text = text;
  text.appendChild(element('legend', {}, 'Text'));
  const font = row(text, 'Font', element('select', { id: 'propfont' }));
  const fonts = document.getElementById('fontselect');
  for (const option of fonts ? fonts.options : []) {
    font.appendChild(element('option', { value: option.value }, option.textContent));
  }
  row(text, 'Size', element('input', { type: 'number', id: 'propsize', min: '1', max: '200', step: '1' }));
  const flags = element('div', { class: 'propertyrow propertyflags' });
  for (const [id, caption] of [['propbold', 'Bold'], ['propitalic', 'Italic'], ['propunderline', 'Underline']]) {
    const label = element('label', { for: id });
    label.append(element('input', { type: 'checkbox', id: id }), document.createTextNode(' ' + caption));
    flags.appendChild(label);
  }
  text.appendChild(flags);
  const align = row(text, 'Alignment', element('select', { id: 'propalign' }));
  for (const [value, caption] of [['', 'As the report'], ['left', 'Left'], ['center', 'Centre'], ['right', 'Right'],
    ['justify', 'Justified']]) {
    align.appendChild(element('option', { value: value }, caption));
  }
  colourControls(text, 'propfontcolour', 'Text colour');
  colourControls(text, 'propcolour', 'Background');
  aside.appendChild(text);
  return aside;
}

const selectedItems = (filter) => Layout.selection.filter((item) => !itemDeleted(item) && (!filter || filter(item)));

function unitOf(item) {
  return isLayoutSection(item.parentNode) ? sectionUnit(item.parentNode) : 'px';
}

function setValue(id, value) {
  const control = document.getElementById(id);
  if (!control || document.activeElement === control) {
    return;
  }
  if (control.type === 'checkbox') {
    control.checked = !!value;
  } else {
    control.value = value;
  }
}

function hexOf(item, property) {
  const colour = normalColour(itemValue(item, property));
  if (!colour) {
    return '';
  }
  return colour.length === 3 ? colour.replace(/(.)/g, '$1$1') : colour;
}

/* Shows the properties of the last item selected. */
export function showProperties() {
  const aside = panel.element;
  if (!aside || !aside.isConnected) {
    return;
  }
  const items = selectedItems();
  const item = items.length ? items[items.length - 1] : null;
  for (const each of new Set([...items, ...(panel.named || [])])) {
    if (each.isConnected) {
      nameItem(each);
    }
  }
  panel.named = items;
  panel.item = item;
  aside.classList.toggle('propertyempty', !item);
  showRecentColours();
  for (const control of aside.querySelectorAll('input, select')) {
    control.disabled = !item || (panel.text.contains(control) && !items.some(isTextItem));
  }
  const what = panel.what;
  if (!item) {
    what.textContent = 'Select an item to see its properties.';
    return;
  }
  what.textContent = items.length > 1 ? items.length + ' items selected; shown: ' + itemDescription(item)
    : itemDescription(item);
  const unit = unitOf(item);
  panel.unit.textContent = 'Place and size (' + unit + ')';
  const g = Drag.geometry(item);
  setValue('propx', lengthInUnit(g.left - ITEM_OFFSET_X, unit));
  setValue('propy', lengthInUnit(g.top, unit));
  setValue('propwidth', lengthInUnit(g.width, unit));
  setValue('propheight', lengthInUnit(g.height, unit));
  setValue('propfont', itemValue(item, 'fontname'));
  setValue('propsize', itemValue(item, 'fontsize'));
  setValue('propbold', itemValue(item, 'bold') === 'true');
  setValue('propitalic', itemValue(item, 'italic') === 'true');
  setValue('propunderline', itemValue(item, 'underline') === 'true');
  setValue('propalign', itemValue(item, 'textalign'));
  for (const property of ['fontcolour', 'colour']) {
    const hex = hexOf(item, property);
    setValue('prop' + property, hex ? '#' + hex : property === 'colour' ? '#ffffff' : '#000000');
    setValue('prop' + property + 'hex', hex);
  }
}

// A typed place or size in the report's unit, in pixels on the grid.
function typedPixels(item, value, axis) {
  let pixels = unitInPixels(Number(value), unitOf(item));
  const grid = sectionGrid(item.parentNode);
  if (grid && grid[axis] > 1) {
    pixels = snapTo(pixels, grid[axis]);
  }
  return Math.round(pixels);
}

function applyPlace(id, value) {
  if (value === '' || !isFinite(Number(value))) {
    return;
  }
  const items = selectedItems();
  for (const item of items) {
    if (id === 'propx') {
      item.style.left = typedPixels(item, value, 'x') + ITEM_OFFSET_X + 'px';
    } else if (id === 'propy') {
      item.style.top = typedPixels(item, value, 'y') + 'px';
    } else if (id === 'propwidth') {
      item.style.width = Math.max(1, typedPixels(item, value, 'x')) + 'px';
    } else {
      item.style.height = Math.max(1, typedPixels(item, value, 'y')) + 'px';
    }
  }
  if (id === 'propx' || id === 'propy') {
    saveDragObjects();
  } else {
    saveResizePos();
  }
  markOverflow();
}

export const STYLE_OF = {
  fontname: (item, v) => { item.style.fontFamily = v; },
  fontsize: (item, v) => { item.style.fontSize = v + 'px'; },
  bold: (item, v) => { item.style.fontWeight = v === 'true' ? 'bold' : 'normal'; },
  italic: (item, v) => { item.style.fontStyle = v === 'true' ? 'italic' : 'normal'; },
  underline: (item, v) => { item.style.textDecoration = v === 'true' ? 'underline' : 'none'; },
  textalign: (item, v) => { item.style.textAlign = v; },
  fontcolour: (item, v) => { item.style.color = v ? '#' + v : ''; },
  colour: (item, v) => { item.style.backgroundColor = v ? '#' + v : ''; }
};

function applyText(property, value) {
  let changed = false;
  for (const item of selectedItems(isTextItem)) {
    if (setItemValue(item, property, value)) {
      STYLE_OF[property](item, value);
      changed = true;
    }
  }
  if (changed) {
    markDesignerDirty();
  }
  markOverflow();
  Layout.updateInfo();
}

function panelChanged(event) {
  const control = event.target;
  const id = control.id;
  if (['propx', 'propy', 'propwidth', 'propheight'].indexOf(id) >= 0) {
    applyPlace(id, control.value);
  } else if (id === 'propfont' && control.value) {
    applyText('fontname', control.value);
  } else if (id === 'propsize') {
    const size = Math.round(Number(control.value));
    if (size >= 1 && size <= 200) {
      applyText('fontsize', String(size));
    }
  } else if (id === 'propbold' || id === 'propitalic' || id === 'propunderline') {
    applyText(id.slice(4), control.checked ? 'true' : 'false');
  } else if (id === 'propalign') {
    applyText('textalign', control.value);
  } else if (id === 'propfontcolour' || id === 'propcolour') {
    applyText(id.slice(4), control.value.replace(/^#/, '').toLowerCase());
  } else if (id === 'propfontcolourhex' || id === 'propcolourhex') {
    const colour = normalColour(control.value);
    control.classList.toggle('invalidcolour', !!control.value && !colour);
    if (colour || !control.value) {
      applyText(id.slice(4, -3), colour.toLowerCase());
    }
  }
}

/* Whether the text of an item reaches past its box (its grips and marks,
   which are not text, do not count). */
function textOverflows(item) {
  const box = item.getBoundingClientRect();
  const range = document.createRange();
  for (const node of item.childNodes) {
    if (node.nodeType !== Node.TEXT_NODE || !node.textContent.trim()) {
      continue;
    }
    range.selectNodeContents(node);
    for (const line of range.getClientRects()) {
      if (line.right > box.left + item.clientLeft + item.clientWidth + 0.5 ||
          line.bottom > box.top + item.clientTop + item.clientHeight + 0.5) {
        return true;
      }
    }
  }
  return false;
}

/* Marks the items whose text does not fit their box, as it will not print. */
export function markOverflow() {
  if (!Layout.outer) {
    return;
  }
  for (const item of Layout.outer.querySelectorAll('.layoutitem')) {
    const over = isTextItem(item) && item.offsetParent !== null && textOverflows(item);
    item.classList.toggle('textoverflow', over);
    if (over) {
      item.dataset.overflow = 'true';
    } else {
      delete item.dataset.overflow;
    }
  }
}

/* The keyboard to the panel's first box. */
export function focusProperties() {
  const first = panel.element && panel.element.querySelector('input:not([disabled])');
  if (first) {
    first.focus();
  }
}

/* Puts the panel beside the canvas and keeps it showing the selection. */
export function setupPropertyPanel(outer) {
  panel.element = buildPanel();
  outer.parentNode.insertBefore(panel.element, outer);
  outer.parentNode.classList.add('withproperties');
  panel.element.addEventListener('change', panelChanged, { signal: pageSignal() });
  panel.element.addEventListener('click', (event) => {
    const swatch = event.target.closest && event.target.closest('button.colourswatch');
    if (swatch && !swatch.disabled) {
      applyText(swatch.parentNode.dataset.for.slice(4), swatch.dataset.colour);
      showProperties();
    }
  }, { signal: pageSignal() });
  // A colour shows at once while it is chosen; a number when it is entered.
  panel.element.addEventListener('input', (event) => {
    if (event.target.type === 'color') {
      panelChanged(event);
    }
  }, { signal: pageSignal() });
  panel.element.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      panelChanged(event);
      event.target.blur();
      showProperties();
    }
  }, { signal: pageSignal() });
  panel.element.addEventListener('focusout', () => setTimeout(showProperties, 0), { signal: pageSignal() });
  if (!Layout.baseUpdateInfo) {
    Layout.baseUpdateInfo = Layout.updateInfo;
    Layout.updateInfo = function () {
      Layout.baseUpdateInfo();
      showProperties();
    };
  }
  for (const item of Layout.outer.querySelectorAll('.layoutitem')) {
    nameItem(item);
  }
  showProperties();
  markOverflow();
}
