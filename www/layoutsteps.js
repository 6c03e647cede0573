/* The Layout tab's own undo steps: what the page shows and will post (the
   hidden fields, the section heights, the items' and sections' places,
   sizes and looks) is kept after every change, so Undo and Redo can put an
   earlier state back before anything is saved. Which items are selected is
   left as it is. The history itself is steps.js's. */

import { Designer, designerForm, onDesignerChange } from './protocol.js';
import { updateHistoryButtons } from './history.js';
import { StepHistory } from './steps.js';
import { ITEM_SELECTOR, Layout, itemDeleted, itemField, placeNewFieldBox,
  setItemSelected } from './layoutitems.js';

const history = new StepHistory(sameLayoutState, 50);
let pending = false;

export const LayoutSteps = {
  typed: null, // the text box typed in by the change being kept

  start: function () {
    history.start(layoutState());
  },

  /* A change has been made; it is kept once the handler making it is done,
     so the changes of one action make one step. */
  schedule: function () {
    if (!history.started || pending) {
      return;
    }
    pending = true;
    Promise.resolve().then(LayoutSteps.record);
  },

  record: function () {
    pending = false;
    const state = layoutState();
    if (!sameLayoutState(state, history.current)) {
      // Typing on in the same box adds to its step: one step for "120", not three.
      const typed = LayoutSteps.typed;
      LayoutSteps.typed = null;
      history.record(state, typed);
    }
    Designer.dirty = !history.atBaseline;
    updateHistoryButtons();
  },

  /* Typing in the box again after leaving it is a new step. */
  endTyping: function () {
    history.endTyping();
  },

  canUndo: function () {
    return history.canUndo();
  },

  canRedo: function () {
    return history.canRedo();
  },

  undo: function () {
    return LayoutSteps.show(() => history.undo());
  },

  redo: function () {
    return LayoutSteps.show(() => history.redo());
  },

  show: function (step) {
    if (pending) {
      LayoutSteps.record();
    }
    const state = step();
    if (!state) {
      return false;
    }
    restoreLayoutState(state);
    // Back at the page as it came, nothing is left to save.
    Designer.dirty = !history.atBaseline;
    updateHistoryButtons();
    return true;
  }
};

onDesignerChange(LayoutSteps.schedule);

/* The request's own fields, set just before a post, are no part of a state. */
var COMMAND_FIELDS = { programbutton: 1, newfieldtype: 1, groupedittype: 1, formulaedittype: 1,
  savechanges: 1, csrftoken: 1, mainpage: 1 };

export function layoutState() {
  var state = { fields: [], values: [], elements: [] };
  var form = designerForm();
  if (!form || !Layout.outer) {
    return state;
  }
  var selectionFields = [];
  var items = Layout.outer.querySelectorAll(ITEM_SELECTOR);
  for (var i = 0; i < items.length; i++) {
    selectionFields.push(itemField(items[i], 'selected'));
  }
  for (var j = 0; j < form.elements.length; j++) {
    var field = form.elements[j];
    var hidden = field.type === 'hidden' || field.classList.contains('heightedit');
    if (!hidden || !field.name || COMMAND_FIELDS[field.name.toLowerCase()] || selectionFields.indexOf(field) >= 0) {
      continue;
    }
    state.fields.push(field);
    state.values.push(field.value);
  }
  var shown = Layout.outer.querySelectorAll(ITEM_SELECTOR + ', div.reportsection, div.reportgroup, img.reportimage');
  var buttons = document.querySelectorAll('.toolbarouter a');
  var add = function (element) {
    state.elements.push({
      element: element,
      parent: element.parentNode,
      style: element.getAttribute('style'),
      className: element.className.replace(/\bselecteditem\b/g, '').trim(),
      width: element.getAttribute('width'),
      height: element.getAttribute('height')
    });
  };
  Array.prototype.forEach.call(shown, add);
  Array.prototype.forEach.call(buttons, add);
  return state;
}

function sameLayoutState(a, b) {
  if (!a || !b || a.fields.length !== b.fields.length || a.elements.length !== b.elements.length) {
    return false;
  }
  for (var i = 0; i < a.fields.length; i++) {
    if (a.fields[i] !== b.fields[i] || a.values[i] !== b.values[i]) {
      return false;
    }
  }
  var keys = ['element', 'parent', 'style', 'className', 'width', 'height'];
  for (var j = 0; j < a.elements.length; j++) {
    for (var k = 0; k < keys.length; k++) {
      if (a.elements[j][keys[k]] !== b.elements[j][keys[k]]) {
        return false;
      }
    }
  }
  return true;
}

function setOrRemoveAttribute(element, name, value) {
  if (value === null) {
    element.removeAttribute(name);
  } else if (element.getAttribute(name) !== value) {
    element.setAttribute(name, value);
  }
}

export function restoreLayoutState(state) {
  for (var i = 0; i < state.fields.length; i++) {
    if (state.fields[i].value !== state.values[i]) {
      state.fields[i].value = state.values[i];
    }
  }
  var kept = [];
  for (var j = 0; j < state.elements.length; j++) {
    var entry = state.elements[j];
    var element = entry.element;
    kept.push(element);
    if (entry.parent && element.parentNode !== entry.parent) {
      entry.parent.appendChild(element);
    }
    setOrRemoveAttribute(element, 'style', entry.style);
    var selected = element.classList.contains('selecteditem');
    element.className = entry.className;
    if (selected) {
      element.classList.add('selecteditem');
    }
    setOrRemoveAttribute(element, 'width', entry.width);
    setOrRemoveAttribute(element, 'height', entry.height);
  }
  // Pictures a later change put into an item go again.
  var pictures = Layout.outer.querySelectorAll('img.reportimage');
  for (var k = 0; k < pictures.length; k++) {
    if (kept.indexOf(pictures[k]) < 0) {
      pictures[k].remove();
    }
  }
  // An item that is deleted again is no longer selected.
  var selection = Layout.selection.slice();
  for (var m = 0; m < selection.length; m++) {
    if (itemDeleted(selection[m])) {
      setItemSelected(selection[m], false);
    }
  }
  placeNewFieldBox();
  Layout.updateInfo();
}

