/* The display format of the Layout tab's selected data, summary, formula
   and parameter items: the Format tab's controls show the first selected
   item's format and set it on every selected item. An item carries its
   format in the hidden field M + "displayformat" as a query-string text
   ("decimals=2&currency=%24"; "none" for no format), which the server checks
   when the page is posted. */

import { exposeToMarkup } from './markup.js';
import { markDesignerDirty } from './protocol.js';
import { Layout, itemDeleted, itemField, itemValue, setItemValue } from './layoutitems.js';

function controls() {
  var box = document.getElementById('displayformatbox');
  return box ? Array.from(box.querySelectorAll('[data-part]')) : [];
}

function formattable(item) {
  return !itemDeleted(item) && !!itemField(item, 'displayformat');
}

/* The controls' format as its text form. */
export function formatText(parts) {
  var params = new URLSearchParams();
  for (var i = 0; i < parts.length; i++) {
    var control = parts[i];
    var part = control.dataset.part;
    if (control.type === 'checkbox') {
      if (control.checked) {
        params.set(part, part === 'negative' ? 'brackets' : 'true');
      }
    } else if (control.value.trim()) {
      params.set(part, control.value.trim());
    }
  }
  return params.toString() || 'none';
}

/* Fills the controls from a format's text form. */
export function showFormatText(parts, text) {
  var params = new URLSearchParams(text === 'none' ? '' : text);
  for (var i = 0; i < parts.length; i++) {
    var control = parts[i];
    var value = params.get(control.dataset.part) || '';
    if (control.type === 'checkbox') {
      control.checked = value === 'true' || value === 'brackets';
    } else {
      control.value = value;
    }
  }
}

/* how: 'set' gives the selected items the controls' format, 'clear' none. */
function setDisplayFormat(how) {
  var text = how === 'clear' ? 'none' : formatText(controls());
  var changed = false;
  var items = Layout.selection.filter(formattable);
  for (var i = 0; i < items.length; i++) {
    changed = setItemValue(items[i], 'displayformat', text) || changed;
  }
  if (how === 'clear') {
    showFormatText(controls(), text);
  }
  if (changed) {
    markDesignerDirty();
  }
}

/* A newly chosen item shows its format; one still chosen keeps what is typed. */
var shownItem = null;
function selectionChanged() {
  var item = Layout.selection.find(formattable) || null;
  if (item && item !== shownItem) {
    showFormatText(controls(), itemValue(item, 'displayformat'));
  }
  shownItem = item;
}

var before = Layout.updateInfo;
Layout.updateInfo = function () {
  before.apply(this, arguments);
  selectionChanged();
};

exposeToMarkup({ setDisplayFormat });
