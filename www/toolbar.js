/* Script of the report designer's pages.

   Every designer page is one form that posts to the form URL. The functions
   the pages call set a hidden field and post the form:

     mainSubmit(value)   program toolbar ("programbutton"); without a value the
                         layout page's Save ("savechanges" = "true")
     pageSubmit(tab)     main tabs ("mainpage")
     doSubmit(command)   commands of the tables and layout pages ("newfieldtype")
     fieldSubmit, styleSubmit, formulaPageSubmit, formulaSelectSubmit,
     graphPageSubmit     the tab sets of the layout, fields and graphs pages
     formulaSubmit, graphSubmit   editor actions ("formulaedittype")

   The drag library Drag.init moves and resizes elements with pointer events
   (mouse, pen and touch). The layout page's part (setupPage and the functions
   of its toolbars) selects, drags, snaps, aligns and styles the report items;
   every change is written to the items' hidden fields, so that the next post
   of the page carries it.

   Changes that only live in the page (moved boxes and items, styles) are
   "unsaved": leaving the page by anything but a post of its own form asks
   first, and the page's own links that would not carry them (group moves,
   group edits, Exit) save them with a background post first; Report
   Preview carries them itself.

   Undo and Redo (the program toolbar's buttons, Ctrl+Z and Ctrl+Shift+Z or
   Ctrl+Y outside text fields) step the working copy's history on the
   server. On the layout page they first take back, or do again, the page's
   own unsaved changes one at a time, as a desktop designer does; on the
   other pages unsaved changes (moved table boxes) are saved first and then
   undone as one step.

   The script also links the designer's stylesheet, designer.css, which lies
   beside it. */

/* ---------------------------------------------------------------------------
   Page basics */

var Designer = {
  dirty: false,
  previewCarriedChanges: false,
  submitting: false,
  busy: false,
  colourWindow: null,
  colourTarget: null,
  dialog: null
};

(function linkDesignerStylesheet() {
  var script = document.currentScript;
  if (!script || !document.head) {
    return;
  }
  var href = new URL('designer.css', script.src).href;
  var links = document.getElementsByTagName('link');
  for (var i = 0; i < links.length; i++) {
    if (links[i].href === href) {
      return;
    }
  }
  var link = document.createElement('link');
  link.rel = 'stylesheet';
  link.type = 'text/css';
  link.href = href;
  // Before the first paint, so the boxes do not jump into place.
  link.setAttribute('blocking', 'render');
  document.head.appendChild(link);
})();

/* Follows a pointer over the whole document while a drag lasts. */
function followPointer(on, move, release) {
  var method = on ? 'addEventListener' : 'removeEventListener';
  document[method]('pointermove', move, true);
  document[method]('pointerup', release, true);
  document[method]('pointercancel', release, true);
}

/* Whether a pointer pressed at (startX, startY) and now at (x, y) has gone
   far enough to be a drag rather than a click. */
function pastDragThreshold(x, y, startX, startY) {
  return Math.abs(x - startX) >= Drag.threshold || Math.abs(y - startY) >= Drag.threshold;
}

/* A pointer session (a drag, a rubber band) draws at most one frame a
   display refresh: its frameRequest is the one asked for. */
function requestSessionFrame(session, frame) {
  if (!session.frameRequest) {
    session.frameRequest = requestAnimationFrame(frame);
  }
}

function cancelSessionFrame(session) {
  if (session.frameRequest) {
    cancelAnimationFrame(session.frameRequest);
    session.frameRequest = 0;
  }
}

function designerForm() {
  return document.forms[0] || null;
}

/* The form's fields of that name, compared without regard to case as the
   server does. Some names occur more than once on a page (the section block's
   "group", a section's colour in the group toolbar and in the block); the
   server reads the first, so every copy is kept alike. */
function designerFields(name) {
  var form = designerForm();
  var found = [];
  if (!form) {
    return found;
  }
  var wanted = String(name).toLowerCase();
  var elements = form.elements;
  for (var i = 0; i < elements.length; i++) {
    var element = elements[i];
    if (element.name && element.name.toLowerCase() === wanted) {
      found.push(element);
    }
  }
  return found;
}

function designerFieldValue(name) {
  var fields = designerFields(name);
  return fields.length ? fields[0].value : '';
}

/* Sets every field of that name; a page without one gets a hidden field, so
   that the value is posted all the same. */
function setDesignerField(name, value) {
  var fields = designerFields(name);
  var form = designerForm();
  if (!fields.length && form) {
    var input = document.createElement('input');
    input.type = 'hidden';
    input.name = name;
    input.id = name;
    form.appendChild(input);
    fields.push(input);
  }
  for (var i = 0; i < fields.length; i++) {
    fields[i].value = value;
  }
}

/* The URL every form and link of the designer goes to. */
function designerFormUrl() {
  var form = designerForm();
  var action = form ? form.getAttribute('action') : '';
  return new URL(action || location.pathname, location.href).href;
}

/* A link to the form URL with these query fields, carrying the page's
   same-site token (state-changing requests need it). */
function designerUrl(fields) {
  var url = new URL(designerFormUrl());
  var names = Object.keys(fields);
  for (var i = 0; i < names.length; i++) {
    url.searchParams.set(names[i], fields[names[i]]);
  }
  var token = designerFieldValue('csrftoken');
  if (token) {
    url.searchParams.set('csrftoken', token);
  }
  return url.href;
}

/* Posts the page's form; the page is then left on purpose. */
function designerSubmit() {
  var form = designerForm();
  if (!form || Designer.busy) {
    return;
  }
  Designer.submitting = true;
  form.submit();
}

function markDesignerDirty() {
  Designer.dirty = true;
  LayoutSteps.schedule();
  updateHistoryButtons();
}

/* The characters that Windows-1252, which browsers use for ISO-8859-1
   pages, has in the bytes 0x80 to 0x9F. */
var WINDOWS_1252 = {
  0x20ac: 0x80, 0x201a: 0x82, 0x0192: 0x83, 0x201e: 0x84, 0x2026: 0x85, 0x2020: 0x86, 0x2021: 0x87,
  0x02c6: 0x88, 0x2030: 0x89, 0x0160: 0x8a, 0x2039: 0x8b, 0x0152: 0x8c, 0x017d: 0x8e, 0x2018: 0x91,
  0x2019: 0x92, 0x201c: 0x93, 0x201d: 0x94, 0x2022: 0x95, 0x2013: 0x96, 0x2014: 0x97, 0x02dc: 0x98,
  0x2122: 0x99, 0x0161: 0x9a, 0x203a: 0x9b, 0x0153: 0x9c, 0x017e: 0x9e, 0x0178: 0x9f
};

/* Encodes a form field the way the browser posts this ISO-8859-1 page:
   Windows-1252 bytes, other characters as numeric character references. */
function encodeLatin1Field(text) {
  var out = '';
  var value = String(text).replace(/\r?\n/g, '\r\n');
  for (var i = 0; i < value.length; i++) {
    var code = value.codePointAt(i);
    if (code > 0xffff) {
      i++;
    }
    var byte = code;
    if (WINDOWS_1252[code]) {
      byte = WINDOWS_1252[code];
    } else if (code > 255 || (code >= 0x80 && code <= 0x9f && [0x81, 0x8d, 0x8f, 0x90, 0x9d].indexOf(code) < 0)) {
      out += encodeLatin1Field('&#' + code + ';');
      continue;
    }
    if (byte === 32) {
      out += '+';
    } else if (/[A-Za-z0-9*\-._]/.test(String.fromCharCode(byte))) {
      out += String.fromCharCode(byte);
    } else {
      out += '%' + (byte < 16 ? '0' : '') + byte.toString(16).toUpperCase();
    }
  }
  return out;
}

/* Posts encoded "name=value" parts to the form URL in the background; gives
   the fetch's promise. */
function postDesignerFields(parts) {
  return fetch(designerFormUrl(), {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: parts.join('&')
  });
}

/* Posts the page's fields in the background, without any command, so the
   server applies the unsaved moves and styles; then runs next. Used before a
   request that would not apply them (group edits, Exit, links of the page). */
function designerSaveThen(next) {
  var form = designerForm();
  if (!Designer.dirty || !form || !window.fetch) {
    next();
    return;
  }
  if (Designer.busy) {
    return;
  }
  var cleared = { programbutton: 1, newfieldtype: 1, groupedittype: 1, formulaedittype: 1, savechanges: 1 };
  var parts = [];
  for (var i = 0; i < form.elements.length; i++) {
    var element = form.elements[i];
    if (!element.name || element.disabled) {
      continue;
    }
    var type = (element.type || '').toLowerCase();
    if ((type === 'checkbox' || type === 'radio') && !element.checked) {
      continue;
    }
    if (type === 'button' || type === 'submit' || type === 'reset' || type === 'image' || type === 'file') {
      continue;
    }
    var value = cleared[element.name.toLowerCase()] ? '' : element.value;
    if (element.tagName === 'SELECT' && element.multiple) {
      for (var j = 0; j < element.options.length; j++) {
        if (element.options[j].selected) {
          parts.push(encodeLatin1Field(element.name) + '=' + encodeLatin1Field(element.options[j].value));
        }
      }
      continue;
    }
    parts.push(encodeLatin1Field(element.name) + '=' + encodeLatin1Field(value));
  }
  Designer.busy = true;
  document.documentElement.classList.add('designersaving');
  var done = function (ok) {
    Designer.busy = false;
    document.documentElement.classList.remove('designersaving');
    if (ok) {
      Designer.dirty = false;
      next();
    } else if (window.confirm('Your changes to this page could not be saved.\nContinue and lose them?')) {
      Designer.dirty = false;
      next();
    }
  };
  postDesignerFields(parts).then(function (response) {
    done(response.ok);
  }, function () {
    done(false);
  });
}

/* ---------------------------------------------------------------------------
   Toolbar and tab functions the pages call */

/* Program toolbar. Exit and View Source do not apply the page's fields, so
   unsaved changes are saved first; Report Preview applies them itself, once
   (saving them first as well would apply them twice, and a delete or a move
   renumbers the items of its section); Undo and Redo see
   designerHistoryStep. */
function mainSubmit(value) {
  if (value === undefined || value === null || value === '') {
    setDesignerField('savechanges', 'true');
    designerSubmit();
    return;
  }
  if (value === 'undo' || value === 'redo') {
    designerHistoryStep(value);
    return;
  }
  setDesignerField('programbutton', value);
  if (value === 'preview') {
    designerPreview();
  } else if (['mainpage', 'download'].indexOf(value) >= 0) {
    designerSaveThen(designerSubmit);
  } else {
    designerSubmit();
  }
}

/* Report Preview runs the report: the "Running..." box with Cancel of
   reportrun.js shows while it works. */
function designerPreview() {
  if (!designerForm() || Designer.busy) {
    return;
  }
  if (window.orvandelRun) {
    setDesignerField('runid', window.orvandelRun.start());
  }
  Designer.previewCarriedChanges = Designer.dirty;
  designerSubmit();
}

/* A cancelled preview leaves the page usable, with no command left to post.
   Its request applied the page's unsaved changes before the run began, so
   the page's item names may be those of before (a delete renumbers): the
   designer is shown again as the working copy now is. */
function designerRunCancelled() {
  Designer.submitting = false;
  setDesignerField('programbutton', '');
  if (Designer.previewCarriedChanges) {
    Designer.previewCarriedChanges = false;
    Designer.dirty = false;
    Designer.submitting = true;
    window.location.href = designerFormUrl();
  }
}

function designerTabSubmit(field, value) {
  setDesignerField(field, value);
  designerSubmit();
}

function pageSubmit(value) {
  designerTabSubmit('mainpage', value);
}

function doSubmit(value) {
  designerTabSubmit('newfieldtype', value === undefined ? '' : value);
}

function fieldSubmit(value) {
  designerTabSubmit('fieldpage', value);
}

function styleSubmit(value) {
  designerTabSubmit('stylepage', value);
}

function formulaSelectSubmit(value) {
  designerTabSubmit('formulaselectpage', value);
}

function formulaPageSubmit(value) {
  designerTabSubmit('formulapage', value);
}

function graphPageSubmit(value) {
  designerTabSubmit('grapheditpage', value);
}

function formulaSubmit(value) {
  designerTabSubmit('formulaedittype', value);
}

function graphSubmit(value) {
  designerTabSubmit('formulaedittype', value);
}

/* Return in a text input posts the page: with the command given, by the
   editor it belongs to (formulas, parameters, graphs) or as a command; with
   none (the section height) as the layout page's Save. Other keys type. */
function checkReturn(event, value, how) {
  var e = event || window.event;
  if (!e || !(e.key === 'Enter' || e.keyCode === 13)) {
    return true;
  }
  if (e.preventDefault) {
    e.preventDefault();
  }
  if (typeof how === 'function') {
    how(value);
  } else if (typeof how === 'string' && typeof window[how] === 'function') {
    window[how](value);
  } else if (value === undefined || value === '') {
    mainSubmit();
  } else if (/^save.*(formula|parameter)/.test(value)) {
    formulaSubmit(value);
  } else if (/^save.*graph/.test(value)) {
    graphSubmit(value);
  } else {
    doSubmit(value);
  }
  return false;
}

/* The help page at the section of the current tab, in a window of its own
   or, when pop-ups are blocked, in a dialog on the page. */
function openHelp() {
  var tab = designerFieldValue('mainpage') || 'tables';
  if (document.getElementById('settingstable')) {
    tab = 'settings';
  } else if (document.getElementById('reportfilename')) {
    tab = 'saveas';
  }
  var url = new URL('help.html#designer-' + tab, designerFormUrl()).href;
  var help = window.open(url, 'orvandelhelp', 'width=820,height=640,resizable=yes,scrollbars=yes');
  if (help) {
    help.focus();
  } else {
    designerOpenDialog(url, 'Help');
  }
}

/* ---------------------------------------------------------------------------
   Undo and redo

   The server keeps the working copy's versions; the toolbar's Undo and Redo
   post "programbutton" = "undo" / "redo" and the server applies none of the
   page's other fields with them. The page says what the server can step by
   the buttons it shows: a link when there is a step, a span (disabled)
   when there is none. */

var HISTORY_BUTTONS = {
  undo: { caption: 'Undo', title: 'Undo the last change (Ctrl+Z)', none: 'Nothing to undo' },
  redo: { caption: 'Redo', title: 'Redo the change undone last (Ctrl+Shift+Z)', none: 'Nothing to redo' }
};

/* Whether the server has a step, as the page came; null before it is read. */
Designer.serverSteps = null;

function serverHistorySteps() {
  if (!Designer.serverSteps) {
    var undo = document.getElementById('undobutton');
    var redo = document.getElementById('redobutton');
    Designer.serverSteps = {
      undo: !!undo && undo.tagName === 'A',
      redo: !!redo && redo.tagName === 'A'
    };
  }
  return Designer.serverSteps;
}

/* What Undo and Redo would do now: the page's own steps first; a change not
   taken back drops the server's redo steps, as saving it will. */
function historyCan(which) {
  var server = serverHistorySteps();
  if (which === 'undo') {
    return LayoutSteps.canUndo() || Designer.dirty || server.undo;
  }
  return LayoutSteps.canRedo() || (!Designer.dirty && server.redo);
}

/* Shows a toolbar button as a link or as a disabled span. */
function setHistoryButton(which, enabled) {
  var button = document.getElementById(which + 'button');
  if (!button || (button.tagName === 'A') === enabled) {
    return;
  }
  var text = HISTORY_BUTTONS[which];
  var replacement = document.createElement(enabled ? 'a' : 'span');
  replacement.id = which + 'button';
  replacement.className = enabled ? 'mainbutton' : 'mainbutton disabledbutton';
  replacement.textContent = text.caption;
  replacement.title = enabled ? text.title : text.none;
  if (enabled) {
    replacement.href = "javascript: mainSubmit('" + which + "');";
    replacement.setAttribute('role', 'button');
  } else {
    replacement.setAttribute('aria-disabled', 'true');
  }
  var focused = document.activeElement === button;
  button.parentNode.replaceChild(replacement, button);
  if (focused) {
    // The keyboard stays in the toolbar: on the button, or on its partner.
    var other = document.getElementById((which === 'undo' ? 'redo' : 'undo') + 'button');
    var next = enabled ? replacement : other && other.tagName === 'A' ? other : null;
    if (next) {
      next.focus();
    }
  }
}

function updateHistoryButtons() {
  setHistoryButton('undo', historyCan('undo'));
  setHistoryButton('redo', historyCan('redo'));
}

/* Undo ('undo') or redo ('redo'): a step of the layout page's own, else the
   server's (unsaved changes of other pages are saved first, so Undo takes
   them back as one step). */
function designerHistoryStep(which) {
  if (Designer.busy || Designer.submitting || Drag.current) {
    return;
  }
  if (which === 'undo' ? LayoutSteps.undo() : LayoutSteps.redo()) {
    return;
  }
  if (!historyCan(which)) {
    return;
  }
  var unsaved = unsavedEditorWork();
  if (unsaved) {
    if (!window.confirm(unsaved + '\n' + (which === 'undo' ? 'Undo' : 'Redo') + ' anyway? What is not saved is lost.')) {
      return;
    }
    setGraphChanged('');
  }
  setDesignerField('programbutton', which);
  designerSaveThen(designerSubmit);
}

/* Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac), on every
   designer page; inside a text field, a text area or a list the field's own
   keys apply. */
function designerHistoryKey(event) {
  if (event.defaultPrevented || event.altKey || !(event.ctrlKey || event.metaKey) || !event.key) {
    return;
  }
  var key = event.key.toLowerCase();
  var undo = key === 'z' && !event.shiftKey;
  var redo = key === 'y' || (key === 'z' && event.shiftKey);
  if ((!undo && !redo) || !document.getElementById('programtoolbar')) {
    return;
  }
  if (isTypingTarget(event.target) || Drag.current || (Designer.dialog && Designer.dialog.open)) {
    return;
  }
  event.preventDefault();
  designerHistoryStep(undo ? 'undo' : 'redo');
}

/* The layout page's own steps: what the page shows and will post (the hidden
   fields, the section heights, the items' and sections' places, sizes and
   looks) is kept after every change, so Undo and Redo can put an earlier
   state back before anything is saved. Which items are selected is left as
   it is. */
var LayoutSteps = {
  limit: 50,
  baseline: null,   // the page as it came
  current: null,
  done: [],
  undone: [],
  pending: false,
  typing: null,     // the text box whose typing the last step holds
  typed: null,      // the text box typed in by the change being kept

  start: function () {
    LayoutSteps.baseline = LayoutSteps.current = layoutState();
    LayoutSteps.done = [];
    LayoutSteps.undone = [];
  },

  /* A change has been made; it is kept once the handler making it is done,
     so the changes of one action make one step. */
  schedule: function () {
    if (!LayoutSteps.current || LayoutSteps.pending) {
      return;
    }
    LayoutSteps.pending = true;
    Promise.resolve().then(LayoutSteps.record);
  },

  record: function () {
    LayoutSteps.pending = false;
    var state = layoutState();
    if (sameLayoutState(state, LayoutSteps.current)) {
      Designer.dirty = LayoutSteps.current !== LayoutSteps.baseline;
      updateHistoryButtons();
      return;
    }
    // Typing on in the same box adds to its step: one step for "120", not three.
    var typed = LayoutSteps.typed;
    LayoutSteps.typed = null;
    if (!typed || typed !== LayoutSteps.typing || !LayoutSteps.done.length) {
      LayoutSteps.done.push(LayoutSteps.current);
      if (LayoutSteps.done.length > LayoutSteps.limit) {
        LayoutSteps.done.shift();
      }
    }
    LayoutSteps.typing = typed;
    LayoutSteps.undone = [];
    LayoutSteps.current = state;
    updateHistoryButtons();
  },

  canUndo: function () {
    return LayoutSteps.done.length > 0;
  },

  canRedo: function () {
    return LayoutSteps.undone.length > 0;
  },

  step: function (from, to) {
    if (LayoutSteps.pending) {
      LayoutSteps.record();
    }
    LayoutSteps.typing = null;
    if (!from.length) {
      return false;
    }
    to.push(LayoutSteps.current);
    LayoutSteps.current = from.pop();
    restoreLayoutState(LayoutSteps.current);
    // Back at the page as it came, nothing is left to save.
    Designer.dirty = LayoutSteps.current !== LayoutSteps.baseline;
    updateHistoryButtons();
    return true;
  },

  undo: function () {
    return LayoutSteps.step(LayoutSteps.done, LayoutSteps.undone);
  },

  redo: function () {
    return LayoutSteps.step(LayoutSteps.undone, LayoutSteps.done);
  }
};

/* The request's own fields, set just before a post, are no part of a state. */
var COMMAND_FIELDS = { programbutton: 1, newfieldtype: 1, groupedittype: 1, formulaedittype: 1,
  savechanges: 1, csrftoken: 1, mainpage: 1 };

function layoutState() {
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

function restoreLayoutState(state) {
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

/* ---------------------------------------------------------------------------
   Fields and graph pages

   The fields page's editor is the textarea "formulaeditor" (a formula, the
   record criteria or a parameter's prompt); the formula toolbar inserts
   database fields and functions at its caret. The graph page's property
   form keeps every value in a hidden field of the property's name, which
   the controls of its tabs feed; the picture beside the form shows the
   chart as those values draw it, asked for again after every change. */

var FieldsPage = {
  editorText: null,   // the editor's text as the page came
  // The graph preview: its pending timer, the last question asked, the
  // question whose answer is shown and the picture's object URL.
  preview: { timer: 0, asked: 0, shown: 0, url: '' }
};

/* On load of the fields and graph pages: the cursor goes to the editor (at
   the end of its text) or to the name box, and the graph preview is drawn. */
function setEditFocus() {
  var editor = document.getElementById('formulaeditor');
  var name = document.getElementById('formulanameedit') || document.getElementById('graphnameedit');
  if (editor) {
    FieldsPage.editorText = editor.value;
    if (!name) {
      editor.focus();
      editor.setSelectionRange(editor.value.length, editor.value.length);
      editor.scrollTop = editor.scrollHeight;
    }
  }
  if (name) {
    name.focus();
    name.select();
  }
  if (document.getElementById('graphpreview')) {
    refreshGraphPreview();
  }
}

/* Inserts text at the editor's caret (over its selection) and keeps the
   focus there, the caret after the text less back characters. The browser's
   own insertion is used where it has one, so Undo takes it back. */
function insertIntoEditor(text, back) {
  var editor = document.getElementById('formulaeditor');
  if (!editor || !text) {
    return;
  }
  var start = typeof editor.selectionStart === 'number' ? editor.selectionStart : editor.value.length;
  var end = typeof editor.selectionEnd === 'number' ? editor.selectionEnd : start;
  editor.focus();
  editor.setSelectionRange(start, end);
  var inserted = false;
  try {
    inserted = document.execCommand && document.execCommand('insertText', false, text);
  } catch (e) {
    inserted = false;
  }
  if (!inserted || editor.value.slice(start, start + text.length) !== text) {
    editor.setRangeText(text, start, end, 'end');
  }
  var caret = start + text.length - (back || 0);
  editor.setSelectionRange(caret, caret);
}

/* Inserts the selected database field as a reference of the formula language. */
function addFormulaField() {
  var select = document.getElementById('indexselector');
  if (select && select.value) {
    insertIntoEditor('{' + select.value + '}');
  }
}

/* Inserts the selected function, "Name()", with the caret between the
   parentheses for its arguments. */
function addFunction() {
  var select = document.getElementById('functionselector');
  if (select && select.value) {
    insertIntoEditor(select.value, /\(\)$/.test(select.value) ? 1 : 0);
  }
}

/* The picture's file name from its address: each "%XX" is one byte of the
   name as the server holds it (ISO-8859-1), so a name with any character
   comes back exactly. */
function pictureFileName(src) {
  var last = String(src).split('?')[0].split('/').pop();
  return last.replace(/%([0-9A-Fa-f]{2})/g, function (all, hex) {
    return String.fromCharCode(parseInt(hex, 16));
  });
}

/* Images page: adds the clicked picture to the layout. */
function selectImage(image) {
  var name = pictureFileName(image.getAttribute('src') || '');
  setDesignerField('imageselector', name);
  setDesignerField('addimage', name);
  setDesignerField('newfieldtype', 'addimage');
  designerSubmit();
}

/* Graph editor: each control feeds the hidden property field it names; the
   open graph then has unsaved changes and its preview is drawn again. */
function setGraphProperty(field, value, delay) {
  setDesignerField(field, value);
  setGraphChanged(openGraphEdit());
  refreshGraphPreview(delay);
}

function setGraphField(control, field) {
  setGraphProperty(field, control.value);
}

/* Typed numbers and texts: the preview follows once typing pauses. */
function setGraphValue(control, field) {
  setGraphProperty(field, control.value, 350);
}

function setGraphCheckbox(control, field) {
  setGraphProperty(field, control.checked ? 'true' : 'false');
}

function setGraphType(type) {
  setGraphProperty('graphtype', type);
  var pictures = document.querySelectorAll('#graphlist img');
  for (var i = 0; i < pictures.length; i++) {
    pictures[i].classList.toggle('currentgraph', pictures[i].id === type + 'chart');
  }
}

/* The names of the graph's property fields: the hidden fields of the form
   that the server wrote beside "graphselector". */
function graphPropertyFields() {
  var form = designerForm();
  var names = [];
  if (!form) {
    return names;
  }
  var hidden = form.querySelectorAll('input[type="hidden"][name^="graph"]');
  for (var i = 0; i < hidden.length; i++) {
    var name = hidden[i].name;
    if (name !== 'graphselector' && name !== 'graphedit' && name !== 'grapheditpage') {
      names.push(name);
    }
  }
  return names;
}

/* Asks the server for the chart as the form's values draw it (after delay
   milliseconds, so typing asks once) and shows it; an answer that comes
   after a later question's is dropped. The request changes nothing of the
   report. */
function refreshGraphPreview(delay) {
  var image = document.getElementById('graphpreview');
  if (!image || !window.fetch) {
    return;
  }
  var state = FieldsPage.preview;
  clearTimeout(state.timer);
  state.timer = setTimeout(function () {
    var fields = graphPropertyFields();
    var parts = ['graphpreview=t', 'graphselector=' + encodeLatin1Field(designerFieldValue('graphselector'))];
    for (var i = 0; i < fields.length; i++) {
      parts.push(encodeLatin1Field(fields[i]) + '=' + encodeLatin1Field(designerFieldValue(fields[i])));
    }
    var asked = ++state.asked;
    var outer = document.getElementById('graphpreviewouter');
    var note = document.getElementById('graphpreviewnote');
    if (outer) {
      outer.classList.add('previewloading');
    }
    var answered = function (ok, text, blob) {
      if (asked < state.shown) {
        return;
      }
      state.shown = asked;
      if (outer && asked === state.asked) {
        outer.classList.remove('previewloading');
        outer.classList.toggle('previewempty', !ok);
      }
      if (note) {
        note.textContent = text || '';
      }
      if (ok) {
        if (state.url) {
          URL.revokeObjectURL(state.url);
        }
        state.url = URL.createObjectURL(blob);
        image.src = state.url;
      }
    };
    postDesignerFields(parts).then(function (response) {
      var text = response.headers.get('X-Graph-Preview') || '';
      var isPicture = response.status === 200 &&
          /^image\//.test(response.headers.get('Content-Type') || '');
      if (!isPicture) {
        answered(false, text || 'The preview could not be drawn.');
        return null;
      }
      return response.blob().then(function (blob) {
        answered(true, text, blob);
      });
    }).catch(function () {
      answered(false, 'The preview could not be drawn.');
    });
  }, delay || 0);
}

/* Whether the formula or parameter editor holds text that is not saved. */
function editorTextUnsaved() {
  var editor = document.getElementById('formulaeditor');
  return !!editor && FieldsPage.editorText !== null && editor.value !== FieldsPage.editorText;
}

/* What a step that reloads the tab from the server would lose: the editor's
   unsaved text, or the properties of an open graph edit, which travel in
   the page until Save. */
function unsavedEditorWork() {
  if (editorTextUnsaved()) {
    return 'The text in the editor is not saved.';
  }
  var open = openGraphEdit();
  if (open && graphChangedName() === open) {
    return 'The graph\'s changes are not saved.';
  }
  return '';
}

/* The graph whose property form the page shows, or ''. */
function openGraphEdit() {
  var form = designerForm();
  var edit = form ? form.querySelector('input[type="hidden"][name="graphedit"]') : null;
  var name = form ? form.querySelector('input[type="hidden"][name="graphselector"]') : null;
  return edit && edit.value === 't' && name ? name.value : '';
}

/* A graph's changed properties travel from property tab to property tab
   until Save; the tab remembers which graph has them. */
var GRAPH_CHANGED_KEY = 'orvandel.graphchanged';

function graphChangedName() {
  try {
    return window.sessionStorage.getItem(GRAPH_CHANGED_KEY) || '';
  } catch (e) {
    return '';
  }
}

function setGraphChanged(name) {
  try {
    if (name) {
      window.sessionStorage.setItem(GRAPH_CHANGED_KEY, name);
    } else {
      window.sessionStorage.removeItem(GRAPH_CHANGED_KEY);
    }
  } catch (e) {
    // Without storage the question is simply not asked.
  }
}

/* Leaving the fields page by a link while the editor holds text that was
   not saved asks first; its own posts and Cancel leave on purpose. */
function fieldsPageUnload(event) {
  if (Designer.submitting || !editorTextUnsaved()) {
    return undefined;
  }
  event.preventDefault();
  event.returnValue = 'The text in the editor is not saved.';
  return event.returnValue;
}

/* The list beside the formulas' and parameters' select: a click on a row
   chooses that definition, a double click opens it. */
function definitionRow(event) {
  var row = event.target.closest ? event.target.closest('#definitionlist tr[data-name]') : null;
  var select = document.getElementById('formulaselector') || document.getElementById('parameterselector');
  if (!row || !select || select.tagName !== 'SELECT') {
    return null;
  }
  select.value = row.getAttribute('data-name');
  var rows = document.querySelectorAll('#definitionlist tr');
  for (var i = 0; i < rows.length; i++) {
    rows[i].classList.toggle('chosen', rows[i] === row);
  }
  return select;
}

document.addEventListener('click', function (event) {
  var link = event.target.closest ? event.target.closest('a[title="Cancel Changes"]') : null;
  if (link) {
    Designer.submitting = true;
  }
  definitionRow(event);
});

document.addEventListener('dblclick', function (event) {
  var select = definitionRow(event);
  if (select) {
    formulaSubmit(select.id === 'formulaselector' ? 'editformula' : 'editparameter');
  }
});
window.addEventListener('beforeunload', fieldsPageUnload);

/* ---------------------------------------------------------------------------
   In-page dialog: the colour selector and the help page when the browser
   blocks pop-up windows. */

function designerOpenDialog(url, title) {
  var dialog = document.getElementById('designerdialog');
  if (!dialog) {
    dialog = document.createElement('dialog');
    dialog.id = 'designerdialog';
    var bar = document.createElement('div');
    bar.className = 'designerdialogbar';
    var caption = document.createElement('span');
    caption.className = 'designerdialogtitle';
    var close = document.createElement('button');
    close.type = 'button';
    close.className = 'designerdialogclose';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '\u00d7';
    close.addEventListener('click', designerCloseDialog);
    bar.appendChild(caption);
    bar.appendChild(close);
    var frame = document.createElement('iframe');
    frame.name = 'designerdialogframe';
    dialog.appendChild(bar);
    dialog.appendChild(frame);
    // A click on the backdrop closes, as Escape does.
    dialog.addEventListener('click', function (event) {
      if (event.target === dialog) {
        designerCloseDialog();
      }
    });
    dialog.addEventListener('close', function () {
      dialog.querySelector('iframe').src = 'about:blank';
    });
    document.body.appendChild(dialog);
  }
  dialog.querySelector('.designerdialogtitle').textContent = title;
  dialog.className = 'designerdialog' + (title === 'Help' ? ' helpdialog' : '');
  dialog.querySelector('iframe').src = url;
  Designer.dialog = dialog;
  if (!dialog.open) {
    dialog.showModal();
  }
}

function designerCloseDialog() {
  var dialog = document.getElementById('designerdialog');
  if (dialog && dialog.open) {
    dialog.close();
  }
}

function designerDialogWindow() {
  var dialog = document.getElementById('designerdialog');
  var frame = dialog && dialog.open ? dialog.querySelector('iframe') : null;
  return frame ? frame.contentWindow : null;
}

/* ---------------------------------------------------------------------------
   Colour selector */

/* Opens the colour selector for the selected items' font colour ('font'), their
   background ('background') or a section's colour (the section's name). */
function colourPopUp(target) {
  var items = null;
  if (target === 'font' || target === 'background') {
    items = Layout.selection.slice();
  }
  Designer.colourTarget = { target: target, items: items };
  var url = designerUrl({ pickcolour: 't', group: target });
  var win = window.open(url, 'orvandelcolour', 'width=400,height=620,resizable=yes,scrollbars=yes');
  if (win) {
    Designer.colourWindow = win;
    win.focus();
  } else {
    Designer.colourWindow = null;
    designerOpenDialog(url, 'Colour');
  }
}

/* The colour selector hands its colour back as a message. */
function designerReceiveMessage(event) {
  var data = event.data;
  if (!data || data.orvandel !== 'colour' || event.origin !== location.origin) {
    return;
  }
  var fromPopup = Designer.colourWindow && event.source === Designer.colourWindow;
  var fromDialog = event.source && event.source === designerDialogWindow();
  if (!fromPopup && !fromDialog) {
    return;
  }
  if (fromDialog) {
    designerCloseDialog();
  }
  if (data.colour && Designer.colourTarget) {
    applyDesignerColour(Designer.colourTarget, String(data.colour));
  }
}

window.addEventListener('message', designerReceiveMessage);

function applyDesignerColour(pending, colour) {
  if (!/^[0-9A-Fa-f]{3}([0-9A-Fa-f]{3})?$/.test(colour)) {
    return;
  }
  var css = '#' + colour;
  if (pending.items) {
    var property = pending.target === 'font' ? 'fontcolour' : 'colour';
    for (var i = 0; i < pending.items.length; i++) {
      var item = pending.items[i];
      var field = itemField(item, property);
      if (!field || !item.isConnected || itemDeleted(item)) {
        continue;
      }
      field.value = colour;
      if (property === 'colour') {
        item.style.backgroundColor = css;
      } else if (!itemSuppressed(item)) {
        item.style.color = css;
      }
    }
  } else {
    var section = pending.target;
    setDesignerField(section + 'colour', colour);
    var block = document.getElementById(section);
    if (block) {
      block.style.backgroundColor = css;
    }
    flagButtonsFor("colourPopUp('" + section + "')").forEach(function (button) {
      button.style.backgroundColor = css;
    });
  }
  markDesignerDirty();
  Layout.updateInfo();
}

/* ---------------------------------------------------------------------------
   Drag library

   Drag.init(handle, root, resize, minX, maxX, minY, maxY, minW, maxW, minH, maxH)
   makes the handle move (resize false) or resize (resize true) the root
   element (the handle itself when root is null) within the bounds given; a
   bound that is null or missing does not apply. Moving keeps the root's
   left/top, resizing its width/height, in pixels of its inline style.

   The root's callbacks, called with the root as "this":
     onDrag(x, y) or onDrag(width, height)  every frame while the pointer moves
     onDragEnd(x, y)                        after a move
     onResizeEnd(width, height)             after a resize
   A root that has onResizeEnd and is its own handle is also resized from its
   right and bottom edges (the layout page's items).

   A root may carry a behaviour object (root.dragBehaviour) that takes over
   the positioning: press, begin, frame, end, cancel and click, each given the
   drag session. The layout page uses it for multi-selection, snapping and
   guides.

   Frames run in requestAnimationFrame with the latest pointer position, so
   the boxes and whatever onDrag draws follow the pointer without lag; Escape
   during a drag puts everything back. */

var Drag = {
  current: null,
  threshold: 3,
  edgeSize: 6,

  init: function (handle, root, resize, minX, maxX, minY, maxY, minW, maxW, minH, maxH) {
    if (!handle) {
      return null;
    }
    var bound = function (value) {
      if (value === null || value === undefined || value === '') {
        return null;
      }
      var n = Number(value);
      return isNaN(n) ? null : n;
    };
    handle.dragConfig = {
      root: root || handle,
      resize: !!resize,
      minX: bound(minX), maxX: bound(maxX), minY: bound(minY), maxY: bound(maxY),
      minW: bound(minW), maxW: bound(maxW), minH: bound(minH), maxH: bound(maxH)
    };
    if (!handle.dragListening) {
      handle.addEventListener('pointerdown', Drag.press);
      handle.addEventListener('dragstart', function (event) {
        event.preventDefault();
      });
      handle.dragListening = true;
    }
    handle.classList.add(resize ? 'dragresizehandle' : 'dragmovehandle');
    return handle;
  },

  clamp: function (value, min, max) {
    if (min !== null && value < min) {
      value = min;
    }
    if (max !== null && value > max) {
      value = max;
    }
    return value;
  },

  /* Which resize edge of the element the point is on: 'se', 'e', 's' or ''.
     The corner grip of a selected item stands a little outside it; an edge
     of an item thinner than 8 pixels moves it rather than resizing. */
  edgeAt: function (element, clientX, clientY) {
    var rect = element.getBoundingClientRect();
    var zoneX = Math.max(3, Math.min(Drag.edgeSize, rect.width / 4));
    var zoneY = Math.max(3, Math.min(Drag.edgeSize, rect.height / 4));
    var nearRight = rect.width >= 8 && clientX >= rect.right - zoneX && clientX <= rect.right + 5;
    var nearBottom = rect.height >= 8 && clientY >= rect.bottom - zoneY && clientY <= rect.bottom + 5;
    if (nearRight && nearBottom) {
      return 'se';
    }
    if (nearRight && clientY >= rect.top) {
      return 'e';
    }
    if (nearBottom && clientX >= rect.left) {
      return 's';
    }
    return '';
  },

  cursorFor: function (mode, edge) {
    if (mode !== 'resize') {
      return 'move';
    }
    return edge === 'e' ? 'ew-resize' : edge === 's' ? 'ns-resize' : 'nwse-resize';
  },

  /* The element's position and size as its inline style gives them, else as laid out. */
  geometry: function (element) {
    var style = element.style;
    var computed = null;
    var read = function (property, fallback) {
      var value = parseFloat(style[property]);
      if (!isNaN(value)) {
        return value;
      }
      computed = computed || getComputedStyle(element);
      value = parseFloat(computed[property]);
      return isNaN(value) ? fallback : value;
    };
    return {
      left: read('left', element.offsetLeft),
      top: read('top', element.offsetTop),
      width: read('width', element.offsetWidth),
      height: read('height', element.offsetHeight)
    };
  },

  press: function (event) {
    if (Drag.current || (event.pointerType === 'mouse' && event.button !== 0)) {
      return;
    }
    var handle = event.currentTarget;
    var config = handle.dragConfig;
    var target = event.target;
    if (!config || (target.closest && target.closest('input, select, textarea, button, a[href]') &&
                    target !== handle)) {
      return;
    }
    var root = config.root;
    var mode = config.resize ? 'resize' : 'move';
    var edge = config.resize ? 'se' : '';
    if (!config.resize && handle === root && typeof root.onResizeEnd === 'function') {
      edge = Drag.edgeAt(root, event.clientX, event.clientY);
      if (edge) {
        mode = 'resize';
      }
    }
    var session = {
      handle: handle,
      root: root,
      config: config,
      behaviour: root.dragBehaviour || Drag.boxBehaviour,
      mode: mode,
      edge: edge,
      pointerId: event.pointerId,
      pointerType: event.pointerType,
      startX: event.clientX,
      startY: event.clientY,
      scrollX: window.scrollX,
      scrollY: window.scrollY,
      clientX: event.clientX,
      clientY: event.clientY,
      altKey: event.altKey,
      shiftKey: event.shiftKey,
      started: false,
      frameRequest: 0
    };
    if (session.behaviour.press && session.behaviour.press(session, event) === false) {
      return;
    }
    event.preventDefault();
    try {
      handle.setPointerCapture(event.pointerId);
    } catch (e) {
      // Pointer capture is a refinement; the document listeners below follow the pointer anyway.
    }
    Drag.current = session;
    followPointer(true, Drag.move, Drag.release);
    handle.addEventListener('lostpointercapture', Drag.lost);
    window.addEventListener('keydown', Drag.key, true);
    window.addEventListener('keyup', Drag.key, true);
    window.addEventListener('scroll', Drag.schedule, true);
  },

  move: function (event) {
    var s = Drag.current;
    if (!s || event.pointerId !== s.pointerId) {
      return;
    }
    s.clientX = event.clientX;
    s.clientY = event.clientY;
    s.altKey = event.altKey;
    s.shiftKey = event.shiftKey;
    if (!s.started) {
      if (!pastDragThreshold(s.clientX, s.clientY, s.startX, s.startY)) {
        return;
      }
      s.started = true;
      var selection = window.getSelection && window.getSelection();
      if (selection && selection.removeAllRanges) {
        selection.removeAllRanges();
      }
      var html = document.documentElement;
      html.classList.add('designerdragging');
      html.style.setProperty('--designer-drag-cursor', Drag.cursorFor(s.mode, s.edge));
      if (s.behaviour.begin) {
        s.behaviour.begin(s);
      }
    }
    event.preventDefault();
    Drag.schedule();
  },

  schedule: function () {
    var s = Drag.current;
    if (s && s.started) {
      requestSessionFrame(s, Drag.frame);
    }
  },

  frame: function () {
    var s = Drag.current;
    if (!s) {
      return;
    }
    s.frameRequest = 0;
    Drag.draw(s);
    Drag.autoScroll(s);
  },

  /* The behaviour's frame at the pointer's offset from where it was
     pressed, the page's scrolling since then included. */
  draw: function (s) {
    var dx = s.clientX - s.startX + (window.scrollX - s.scrollX);
    var dy = s.clientY - s.startY + (window.scrollY - s.scrollY);
    s.behaviour.frame(s, dx, dy);
  },

  /* Near the window's top or bottom edge the page scrolls, so a box can be
     taken anywhere on a long page. */
  autoScroll: function (s) {
    var margin = 24;
    var step = 0;
    if (s.clientY > window.innerHeight - margin) {
      step = Math.min(20, s.clientY - (window.innerHeight - margin) + 4);
    } else if (s.clientY < margin) {
      step = -Math.min(20, margin - s.clientY + 4);
    }
    if (step && (step < 0 ? window.scrollY > 0 :
        window.scrollY + window.innerHeight < document.documentElement.scrollHeight)) {
      window.scrollBy(0, step);
    }
  },

  release: function (event) {
    var s = Drag.current;
    if (!s || event.pointerId !== s.pointerId) {
      return;
    }
    cancelSessionFrame(s);
    Drag.finish(s, event);
  },

  lost: function () {
    var s = Drag.current;
    if (s) {
      Drag.finish(s, null);
    }
  },

  finish: function (s, event) {
    Drag.stop(s);
    if (s.started) {
      if (event) {
        s.clientX = event.clientX;
        s.clientY = event.clientY;
      }
      Drag.draw(s);
      s.behaviour.end(s);
    } else if (s.behaviour.click) {
      s.behaviour.click(s, event);
    }
  },

  stop: function (s) {
    Drag.current = null;
    followPointer(false, Drag.move, Drag.release);
    s.handle.removeEventListener('lostpointercapture', Drag.lost);
    window.removeEventListener('keydown', Drag.key, true);
    window.removeEventListener('keyup', Drag.key, true);
    window.removeEventListener('scroll', Drag.schedule, true);
    try {
      if (s.handle.hasPointerCapture && s.handle.hasPointerCapture(s.pointerId)) {
        s.handle.releasePointerCapture(s.pointerId);
      }
    } catch (e) {
      // Already released.
    }
    document.documentElement.classList.remove('designerdragging');
  },

  key: function (event) {
    var s = Drag.current;
    if (!s) {
      return;
    }
    if (event.key === 'Escape' && event.type === 'keydown') {
      event.preventDefault();
      event.stopPropagation();
      cancelSessionFrame(s);
      Drag.stop(s);
      if (s.started && s.behaviour.cancel) {
        s.behaviour.cancel(s);
      }
      return;
    }
    if (event.key === 'Alt' || event.key === 'Shift') {
      event.preventDefault();
      s.altKey = event.altKey;
      s.shiftKey = event.shiftKey;
      Drag.schedule();
    }
  }
};

/* Moves or resizes the root within the bounds given to Drag.init. */
Drag.boxBehaviour = {
  begin: function (s) {
    s.start = Drag.geometry(s.root);
    s.root.classList.add('dragging');
  },
  frame: function (s, dx, dy) {
    var c = s.config;
    var root = s.root;
    var a;
    var b;
    if (s.mode === 'move') {
      a = Math.round(Drag.clamp(s.start.left + dx, c.minX, c.maxX));
      b = Math.round(Drag.clamp(s.start.top + dy, c.minY, c.maxY));
      root.style.left = a + 'px';
      root.style.top = b + 'px';
    } else {
      a = s.edge === 's' ? s.start.width : Math.round(Drag.clamp(s.start.width + dx, c.minW, c.maxW));
      b = s.edge === 'e' ? s.start.height : Math.round(Drag.clamp(s.start.height + dy, c.minH, c.maxH));
      root.style.width = Math.max(1, a) + 'px';
      root.style.height = Math.max(1, b) + 'px';
    }
    s.a = a;
    s.b = b;
    if (typeof root.onDrag === 'function') {
      root.onDrag(a, b);
    }
  },
  end: function (s) {
    var root = s.root;
    root.classList.remove('dragging');
    var callback = s.mode === 'move' ? root.onDragEnd : root.onResizeEnd;
    if (typeof callback === 'function') {
      callback.call(root, s.a, s.b);
    }
  },
  cancel: function (s) {
    var root = s.root;
    root.classList.remove('dragging');
    root.style.left = s.start.left + 'px';
    root.style.top = s.start.top + 'px';
    if (s.mode === 'resize') {
      root.style.width = s.start.width + 'px';
      root.style.height = s.start.height + 'px';
    }
    if (typeof root.onDrag === 'function') {
      root.onDrag(s.start.left, s.start.top);
    }
  }
};

/* ---------------------------------------------------------------------------
   Layout page

   The structure view writes every item after its section's block; setupPage
   puts each item into the section its "section" field names, so that its
   top is the item's y in that section and its left the stored x + 30 (the
   stylesheet moves items 30 pixels left, so x 0 is the section's left edge). */

var ITEM_CLASSES = ['structuredatafield', 'structuredatasummary', 'structuredatalabel',
  'structuredataspecial', 'structuredataformula', 'structuredataparameter', 'structuredatabox',
  'structuredatagraph', 'structuredataimage'];
var ITEM_SELECTOR = ITEM_CLASSES.map(function (c) {
  return 'div.' + c;
}).join(', ');
var TEXT_ITEM_CLASSES = ['structuredatafield', 'structuredatasummary', 'structuredatalabel',
  'structuredataspecial', 'structuredataformula', 'structuredataparameter'];

var Layout = {
  ready: false,
  outer: null,
  selection: [],
  guides: [],
  snapStep: 20,
  guideDistance: 5,
  gridCache: {},
  dragInfo: null,
  updateInfo: function () {}
};

/* The input of that name inside an element (an item's or a table box's
   hidden fields); names are looked up among its own inputs only. */
function namedInput(element, name) {
  var inputs = element.getElementsByTagName('input');
  for (var i = 0; i < inputs.length; i++) {
    if (inputs[i].name === name) {
      return inputs[i];
    }
  }
  return null;
}

function itemField(item, property) {
  return namedInput(item, item.id + property);
}

function itemValue(item, property) {
  var field = itemField(item, property);
  return field ? field.value : '';
}

function setItemValue(item, property, value) {
  var field = itemField(item, property);
  if (field && field.value !== String(value)) {
    field.value = String(value);
    return true;
  }
  return false;
}

function isTextItem(item) {
  for (var i = 0; i < TEXT_ITEM_CLASSES.length; i++) {
    if (item.classList.contains(TEXT_ITEM_CLASSES[i])) {
      return true;
    }
  }
  return false;
}

function isLayoutSection(element) {
  return !!(element && element.classList &&
            (element.classList.contains('reportsection') || element.classList.contains('reportgroup')));
}

function itemDeleted(item) {
  return itemValue(item, 'delete') !== '';
}

function itemSuppressed(item) {
  return itemValue(item, 'suppress') === 'true';
}

function layoutItems() {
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

function layoutSections() {
  return Layout.outer ? Array.prototype.slice.call(Layout.outer.querySelectorAll('div.reportsection, div.reportgroup')) : [];
}

function itemSection(item) {
  var parent = item.parentNode;
  if (isLayoutSection(parent)) {
    return parent;
  }
  var named = document.getElementById(itemValue(item, 'section'));
  return isLayoutSection(named) ? named : null;
}

/* The padding-box origin of an element, relative to the layout's outer box. */
function layoutOrigin(element) {
  var outer = Layout.outer.getBoundingClientRect();
  var rect = element.getBoundingClientRect();
  return {
    x: rect.left + element.clientLeft - outer.left - Layout.outer.clientLeft,
    y: rect.top + element.clientTop - outer.top - Layout.outer.clientTop
  };
}

/* An element's border box relative to the layout's outer box. */
function layoutRect(element) {
  var outer = Layout.outer.getBoundingClientRect();
  var rect = element.getBoundingClientRect();
  var left = rect.left - outer.left - Layout.outer.clientLeft;
  var top = rect.top - outer.top - Layout.outer.clientTop;
  return { left: left, top: top, right: left + rect.width, bottom: top + rect.height,
    width: rect.width, height: rect.height };
}

/* The grid step of a section: the report's grid picture is named by its cell
   size ("20x20.gif"); a picture otherwise named gives its own size once it
   has loaded; no picture, no grid. */
function sectionGrid(section) {
  var image = section ? getComputedStyle(section).backgroundImage : 'none';
  var match = /url\(\s*["']?([^"')]*)["']?\s*\)/.exec(image || '');
  if (!match) {
    return null;
  }
  var url = match[1];
  if (Layout.gridCache[url] !== undefined) {
    return Layout.gridCache[url];
  }
  var name = decodeURIComponent(url.split('/').pop());
  var size = /(\d+)\s*x\s*(\d+)/i.exec(name);
  if (size && Number(size[1]) > 1 && Number(size[2]) > 1) {
    Layout.gridCache[url] = { x: Number(size[1]), y: Number(size[2]) };
    return Layout.gridCache[url];
  }
  Layout.gridCache[url] = null;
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

function isSelected(item) {
  return Layout.selection.indexOf(item) >= 0;
}

function setItemSelected(item, on) {
  var index = Layout.selection.indexOf(item);
  if (on && index < 0) {
    Layout.selection.push(item);
  } else if (!on && index >= 0) {
    Layout.selection.splice(index, 1);
  }
  item.classList.toggle('selecteditem', on);
  setItemValue(item, 'selected', on ? 'true' : 'false');
}

function selectOnly(item) {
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

function clearSelection() {
  selectOnly(null);
}

function toggleSelected(item) {
  setItemSelected(item, !isSelected(item));
  Layout.updateInfo();
}

/* Takes the keyboard focus out of toolbar inputs, so that the arrow keys,
   Delete and Escape act on the layout (the sections call it on mouse up). */
function clearfocus() {
  var active = document.activeElement;
  if (active && active !== document.body && active.blur && isTypingTarget(active)) {
    active.blur();
  }
}

function isTypingTarget(element) {
  if (!element || !element.tagName) {
    return false;
  }
  var tag = element.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select' || element.isContentEditable) {
    return true;
  }
  if (tag !== 'input') {
    return false;
  }
  var type = (element.type || 'text').toLowerCase();
  return ['button', 'checkbox', 'radio', 'range', 'color', 'submit', 'reset', 'image', 'file',
    'hidden'].indexOf(type) < 0;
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
function saveDragObjects() {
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
function saveResizePos() {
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
function fieldResizeCursor(event, element) {
  if (Drag.current || !element) {
    return;
  }
  var e = event || window.event;
  var edge = Drag.edgeAt(element, e.clientX, e.clientY);
  element.style.cursor = Drag.cursorFor(edge ? 'resize' : 'move', edge);
}

/* ----- dragging items: the layout's drag behaviour */

function layoutFeedback(className) {
  var element = document.createElement('div');
  element.className = className;
  Layout.outer.appendChild(element);
  return element;
}

function clearLayoutFeedback(s) {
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

/* The section whose box holds the point's height (relative to the outer box),
   else the nearest one. */
function sectionAt(sections, y) {
  var best = null;
  var bestDistance = Infinity;
  for (var i = 0; i < sections.length; i++) {
    var r = sections[i].rect;
    if (y >= r.top && y < r.bottom) {
      return sections[i];
    }
    var distance = y < r.top ? r.top - y : y - r.bottom;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = sections[i];
    }
  }
  return best;
}

/* The smallest shift (at most the guide distance) that lines one of the
   moving edges up with an edge of another item, with the line it makes. */
function nearestGuide(edges, targets, limit) {
  var best = null;
  for (var i = 0; i < edges.length; i++) {
    for (var j = 0; j < targets.length; j++) {
      var shift = targets[j] - edges[i];
      if (Math.abs(shift) <= limit && (!best || Math.abs(shift) < Math.abs(best.shift))) {
        best = { shift: shift, line: targets[j] };
      }
    }
  }
  return best;
}

function snapTo(value, step) {
  return Math.round(value / step) * step;
}

/* Shows a section's grid (its cell size in --grid-x and --grid-y) while on
   and the section has one. */
function showSnapGrid(section, grid, on) {
  section.classList.toggle('snapgrid', on && !!grid);
  if (grid) {
    section.style.setProperty('--grid-x', grid.x + 'px');
    section.style.setProperty('--grid-y', grid.y + 'px');
  }
}

var LayoutDrag = {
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
    var box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    s.members.forEach(function (m) {
      box.left = Math.min(box.left, m.rect.left);
      box.top = Math.min(box.top, m.rect.top);
      box.right = Math.max(box.right, m.rect.right);
      box.bottom = Math.max(box.bottom, m.rect.bottom);
    });
    s.box = box;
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

function clearGuides() {
  var guides = Layout.outer.querySelectorAll('.layoutguide');
  for (var i = 0; i < guides.length; i++) {
    guides[i].remove();
  }
}

function showGuide(axis, position) {
  var guide = layoutFeedback('layoutguide ' + (axis === 'x' ? 'verticalguide' : 'horizontalguide'));
  if (axis === 'x') {
    guide.style.left = Math.round(position) + 'px';
  } else {
    guide.style.top = Math.round(position) + 'px';
  }
}

/* ----- rubber band: a drag over empty space selects what it touches */

var RubberBand = {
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
      startX: event.clientX - outer.left,
      startY: event.clientY - outer.top,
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
    var x = band.clientX - outer.left;
    var y = band.clientY - outer.top;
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
  for (var j = 0; j < Layout.selection.length; j++) {
    var item = Layout.selection[j];
    var g = Drag.geometry(item);
    item.style.left = Math.round(g.left + move[0] * stepX) + 'px';
    item.style.top = Math.round(g.top + move[1] * stepY) + 'px';
  }
  saveDragObjects();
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
      var url = /url\(\s*["']?([^"')]*)["']?\s*\)/.exec(getComputedStyle(item).backgroundImage || '');
      if (url) {
        picture = document.createElement('img');
        picture.className = 'reportimage';
        picture.src = url[1];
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

/* The toolbar buttons whose link or click makes that call. */
function flagButtonsFor(call) {
  var found = [];
  var candidates = document.querySelectorAll('[href*="' + call + '"], [onclick*="' + call + '"]');
  for (var i = 0; i < candidates.length; i++) {
    found.push(candidates[i]);
  }
  return found;
}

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

/* ----- the drop box for new items

   New items come into the report header at y -45, above its top edge: the
   drop box "newfieldbox" is drawn there, and from there they are dragged
   into place. */
function placeNewFieldBox() {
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
function sectionUnit(block) {
  var unit = /\(\s*[\d.]+\s*([a-z%]*)\s*\)'\s*$/i.exec(block.getAttribute('onmousemove') || '');
  return unit && unit[1] ? unit[1] : 'px';
}

/* A height in pixels in the report's unit, rounded as the unit wants it. */
function pixelsInUnit(pixels, unit) {
  var factor = { mm: 25.4 / 96, cm: 2.54 / 96, in: 1 / 96, pt: 0.75 }[unit];
  if (!factor) {
    return String(Math.round(pixels));
  }
  return String(Number((pixels * factor).toFixed(unit === 'in' ? 2 : 1)));
}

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

/* Dragging a section's bottom edge sets its height, snapped to the grid
   unless Alt is held. */
var SectionResize = {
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

function addSectionResizer(block) {
  var handle = document.createElement('div');
  handle.className = 'sectionresizer';
  handle.title = 'Drag to change the height';
  block.appendChild(handle);
  Drag.init(handle, block, false);
  block.dragBehaviour = SectionResize;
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
  document.addEventListener('keydown', layoutKeyDown);
  // The section height typed in the group toolbar is the one posted; the
  // section block's copy and the section's box follow it.
  var heights = document.querySelectorAll('input.heightedit');
  for (var k = 0; k < heights.length; k++) {
    heights[k].addEventListener('input', sectionHeightTyped);
    // Leaving the box ends its typing: typing there again is a new step.
    heights[k].addEventListener('change', function () {
      LayoutSteps.typing = null;
    });
    // The band the group toolbar works on stands out.
    var edited = document.getElementById(heights[k].name.replace(/height$/i, ''));
    if (isLayoutSection(edited)) {
      edited.classList.add('editedsection');
    }
  }
  placeNewFieldBox();
  window.addEventListener('resize', placeNewFieldBox);
  // The stylesheets may still be loading: place it again once they are in.
  window.addEventListener('load', placeNewFieldBox);
  Layout.updateInfo();
  LayoutSteps.start();
}

/* ---------------------------------------------------------------------------
   Leaving the page

   The page's own posts carry every change. A link of the page to the form
   URL (group moves, tab links) does not: unsaved changes are saved first.
   Anything else asks the browser's question before it leaves. */

function designerLinkClick(event) {
  if (!Designer.dirty || event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.metaKey ||
      event.shiftKey || event.altKey) {
    return;
  }
  var link = event.target.closest ? event.target.closest('a[href]') : null;
  if (!link || link.target || /^\s*javascript:/i.test(link.getAttribute('href'))) {
    return;
  }
  var url = new URL(link.href, location.href);
  var form = new URL(designerFormUrl());
  if (url.origin !== form.origin || url.pathname !== form.pathname || !url.search) {
    return;
  }
  event.preventDefault();
  designerSaveThen(function () {
    Designer.submitting = true;
    location.href = url.href;
  });
}

function designerBeforeUnload(event) {
  if (Designer.dirty && !Designer.submitting) {
    // Browsers show their own question; older ones want a text to be set.
    event.preventDefault();
    event.returnValue = 'You have unsaved changes.';
    return event.returnValue;
  }
  return undefined;
}

function designerFormSubmitted() {
  Designer.submitting = true;
}

/* The keyboard on every page: Space presses a link that works as a button
   (Enter does so already), and Return in a text box of the report settings
   or of the save-as page does what the page's Save does, rather than posting
   the form without its command. */
function designerKeyDown(event) {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) {
    return;
  }
  var target = event.target;
  if (event.key === ' ' && target.tagName === 'A' && target.hasAttribute('href') && !event.shiftKey) {
    event.preventDefault();
    target.click();
    return;
  }
  if (event.key !== 'Enter' || target.tagName !== 'INPUT' || !isTypingTarget(target) || target.onkeydown) {
    return;
  }
  if (target.id === 'reportfilename') {
    event.preventDefault();
    mainSubmit('savereport');
  } else if (target.closest('#settingstable')) {
    event.preventDefault();
    mainSubmit('savesettings');
  }
}

/* Links that run a script are buttons to assistive technology too. */
function markScriptButtons() {
  var links = document.querySelectorAll('a[href^="javascript:"]');
  for (var i = 0; i < links.length; i++) {
    if (!links[i].hasAttribute('role')) {
      links[i].setAttribute('role', 'button');
    }
  }
}

document.addEventListener('DOMContentLoaded', function () {
  // What the server can undo and redo, read before any change of the page
  // turns the buttons.
  serverHistorySteps();
  var form = designerForm();
  if (form) {
    form.addEventListener('submit', designerFormSubmitted);
  }
  document.addEventListener('click', designerLinkClick);
  document.addEventListener('keydown', designerHistoryKey);
  document.addEventListener('keydown', designerKeyDown);
  document.addEventListener('runcancelled', designerRunCancelled);
  markScriptButtons();
  // Saved, cancelled or left: no graph's changes are pending any more.
  if (!openGraphEdit()) {
    setGraphChanged('');
  }
  window.addEventListener('beforeunload', designerBeforeUnload);
  // A page shown again from the browser's history is a page left on purpose no more.
  window.addEventListener('pageshow', function () {
    Designer.submitting = false;
  });
  setupPage();
});
