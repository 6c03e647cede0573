/* How a designer page talks to the server.

   Every designer page is one form that posts to the form URL. A designer
   action posts the form's fields in the background and the server's
   answer, a designer page, is taken in place of the page's content
   (designerSubmit, designerSubmitWith, designerFollowInPlace; inplace.js);
   only what leaves the designer (Exit, Preview, View Source, saving to the
   report list) posts the form as a whole page. A failed request changes
   nothing on the page and says so. A background save (postPageFields)
   applies unsaved changes before a request that would not carry them
   (designerSaveThen), and a page can take parts of an answer in place of
   its own (replaceParts). Every state-changing request carries the page's
   change token ("csrftoken").

   Designer holds the page's state that the designer's modules share, and
   the hooks by which a tab's own module joins in (its local undo steps,
   its unsaved work, its pointer drags). */

import { encodeFormField, formParts } from './form.js';
import { answerText, isDesignerAnswer, showAnswerInPlace, showWholeAnswer } from './inplace.js';

export const Designer = {
  dirty: false,                 // changes only the page holds
  previewCarriedChanges: false, // the running preview's request carries them
  submitting: false,            // the page is left on purpose
  busy: false,                  // a background save is on its way
  dialog: null,                 // the in-page dialog, once made
  serverSteps: null,            // whether the server can undo and redo, as the page came
  // Set by the tab's own modules:
  localSteps: null,             // { undo(), redo(), canUndo(), canRedo() } of the page's own changes
  pointerBusy: () => false,     // whether a drag is on
  unsavedWork: () => ''         // what a reload of the tab would lose, as a sentence
};

const changeListeners = [];

/* fn runs after every change the page makes (markDesignerDirty). */
export function onDesignerChange(fn) {
  changeListeners.push(fn);
}

export function markDesignerDirty() {
  Designer.dirty = true;
  for (const fn of changeListeners) {
    fn();
  }
}

export function designerForm() {
  return document.forms[0] || null;
}

/* The form's fields of that name, compared without regard to case as the
   server does. Some names occur more than once on a page (the section block's
   "group", a section's colour in the group toolbar and in the block); the
   server reads the first, so every copy is kept alike. */
export function designerFields(name) {
  const form = designerForm();
  const found = [];
  if (!form) {
    return found;
  }
  const wanted = String(name).toLowerCase();
  for (const element of form.elements) {
    if (element.name && element.name.toLowerCase() === wanted) {
      found.push(element);
    }
  }
  return found;
}

export function designerFieldValue(name) {
  const fields = designerFields(name);
  return fields.length ? fields[0].value : '';
}

/* Sets every field of that name; a page without one gets a hidden field, so
   that the value is posted all the same. */
export function setDesignerField(name, value) {
  const fields = designerFields(name);
  const form = designerForm();
  if (!fields.length && form) {
    const input = document.createElement('input');
    input.type = 'hidden';
    input.name = name;
    input.id = name;
    form.appendChild(input);
    fields.push(input);
  }
  for (const field of fields) {
    field.value = value;
  }
}

/* The input of that name inside an element (an item's or a table box's
   hidden fields); names are looked up among its own inputs only. */
export function namedInput(element, name) {
  var inputs = element.getElementsByTagName('input');
  for (var i = 0; i < inputs.length; i++) {
    if (inputs[i].name === name) {
      return inputs[i];
    }
  }
  return null;
}

/* The page's change token, which state-changing requests need. */
export function changeToken() {
  return designerFieldValue('csrftoken');
}

/* The URL every form and link of the designer goes to. */
export function designerFormUrl() {
  const form = designerForm();
  const action = form ? form.getAttribute('action') : '';
  return new URL(action || location.pathname, location.href).href;
}

/* A link to the form URL with these query fields, carrying the page's
   change token. */
export function designerUrl(fields) {
  const url = new URL(designerFormUrl());
  for (const [name, value] of Object.entries(fields)) {
    url.searchParams.set(name, value);
  }
  const token = changeToken();
  if (token) {
    url.searchParams.set('csrftoken', token);
  }
  return url.href;
}

// The program toolbar's commands whose answer leaves the designer for a
// page of its own (the report list, the preview, the report's source): the
// form is posted as a whole page, as the user expects there.
const LEAVING = ['mainpage', 'download', 'preview', 'savereport'];

// The page's command and tab fields as the page came: a post that fails
// puts them back, so the next one does not repeat its command.
const COMMAND_FIELDS = ['programbutton', 'newfieldtype', 'groupedittype', 'formulaedittype', 'savechanges',
  'mainpage', 'linkingpage', 'stylepage', 'fieldpage', 'formulaselectpage', 'formulapage', 'grapheditpage'];
let shownCommands = null;

function rememberCommands() {
  shownCommands = COMMAND_FIELDS.map((name) => [name, designerFieldValue(name)]);
}

function restoreCommands() {
  for (const [name, value] of shownCommands || []) {
    for (const field of designerFields(name)) {
      field.value = value;
    }
  }
}

/* The line that tells the user what became of the last action. */
function designerStatus(text) {
  let line = document.getElementById('designerstatus');
  if (!line) {
    line = document.createElement('div');
    line.id = 'designerstatus';
    line.setAttribute('role', 'alert');
    document.body.appendChild(line);
  }
  line.textContent = text;
  line.hidden = !text;
}

let shownCount = 0;

// Which answer the page shows, on its root element: a script (or a test)
// that waits for an action's answer sees this change.
function markShown() {
  shownCount += 1;
  document.documentElement.dataset.shown = String(shownCount);
}

function postsWholePage(form) {
  const button = designerFieldValue('programbutton');
  return LEAVING.indexOf(button) >= 0 || !window.fetch || !window.DOMParser ||
    /multipart/i.test(form.enctype || '') ||
    Array.from(form.elements).some((e) => e.type === 'file' && e.files && e.files.length);
}

/* Posts the page's form. A designer action goes in the background and the
   server's answer is taken in place; one that leaves the designer posts the
   page as a whole. A post that fails changes nothing on the page: its edits
   stay, and the user is told. Resolves when the answer is shown. */
export function designerSubmit() {
  const form = designerForm();
  if (!form || Designer.busy) {
    return Promise.resolve(false);
  }
  if (postsWholePage(form)) {
    Designer.submitting = true;
    form.submit();
    return Promise.resolve(true);
  }
  return takeAnswer(postDesignerFields(formParts(Array.from(form.elements))));
}

/* Posts the page's fields with some set for this post only ({name: value}),
   in the background, the answer taken in place; the page's own controls
   of those names keep what they show. Resolves to whether it was shown. */
export function designerSubmitWith(extra) {
  const form = designerForm();
  if (!form || Designer.busy) {
    return Promise.resolve(false);
  }
  const given = new Set(Object.keys(extra).map((name) => name.toLowerCase()));
  const parts = formParts(Array.from(form.elements).filter((e) => !e.name || !given.has(e.name.toLowerCase())));
  for (const [name, value] of Object.entries(extra)) {
    parts.push(encodeFormField(name) + '=' + encodeFormField(value));
  }
  return takeAnswer(postDesignerFields(parts));
}

/* Follows a link of the page to the form URL (a group's move, a tab) in
   the background, as designerSubmit does a post. */
export function designerFollowInPlace(href) {
  if (Designer.busy) {
    return Promise.resolve(false);
  }
  if (!window.fetch || !window.DOMParser) {
    Designer.submitting = true;
    location.href = href;
    return Promise.resolve(true);
  }
  return takeAnswer(fetch(href, { credentials: 'same-origin' }));
}

// Shows the answer of a background request in place (or, when it is not a
// designer page, as the whole document); on failure the page stays as it is.
function takeAnswer(request) {
  Designer.busy = true;
  document.documentElement.classList.add('designersaving');
  const finish = () => {
    Designer.busy = false;
    document.documentElement.classList.remove('designersaving');
  };
  return request.then(async (response) => {
    const text = await answerText(response);
    const answer = new DOMParser().parseFromString(text, 'text/html');
    if (!response.ok) {
      throw new Error(answer.title || 'the server answered ' + response.status);
    }
    if (!isDesignerAnswer(answer)) {
      finish();
      Designer.submitting = true;
      showWholeAnswer(text);
      return true;
    }
    Designer.dirty = false;
    Designer.serverSteps = null;
    Designer.localSteps = null;
    Designer.unsavedWork = () => '';
    await showAnswerInPlace(answer);
    // Busy until the answer is in place, so no second action starts on the old one.
    finish();
    markShown();
    rememberCommands();
    designerStatus('');
    const tab = designerFieldValue('mainpage');
    const url = new URL(designerFormUrl());
    url.searchParams.set('mainpage', tab);
    // Back and Forward move between the designer's tabs, never to a post.
    if (history.state && history.state.designerTab && history.state.designerTab !== tab) {
      history.pushState({ designerTab: tab }, '', url.href);
    } else {
      history.replaceState({ designerTab: tab }, '', url.href);
    }
    return true;
  }).catch((error) => {
    finish();
    restoreCommands();
    designerStatus('Not done: ' + (error && error.message ? error.message : 'the server could not be reached') +
      '. Your changes are still on the page; try again.');
    return false;
  });
}

/* A tab the browser goes back or forward to is shown as a tab change, with
   the page's unsaved changes. */
function designerHistoryMoved(event) {
  const tab = event.state && event.state.designerTab;
  if (!tab || !designerForm() || tab === designerFieldValue('mainpage')) {
    return;
  }
  setDesignerField('mainpage', tab);
  designerSubmit();
}

if (typeof document !== 'undefined') {
  document.addEventListener('DOMContentLoaded', () => {
    if (!designerForm()) {
      return;
    }
    markShown();
    rememberCommands();
    const tab = designerFieldValue('mainpage');
    if (tab) {
      history.replaceState({ designerTab: tab }, '', location.href);
    }
    window.addEventListener('popstate', designerHistoryMoved);
  });
}

/* Sets the field and posts the page (the tab sets and the commands). */
export function designerTabSubmit(field, value) {
  setDesignerField(field, value);
  designerSubmit();
}

/* Posts encoded "name=value" parts to the form URL in the background; gives
   the fetch's promise. */
export function postDesignerFields(parts) {
  return fetch(designerFormUrl(), {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: parts.join('&')
  });
}

// The request's own commands: a background save posts them empty, so the
// server applies the page's fields and nothing else.
const COMMANDS = { programbutton: 1, newfieldtype: 1, groupedittype: 1, formulaedittype: 1, savechanges: 1 };

/* Posts every field of the page's form in the background, as the form
   itself would be posted, with extra fields ({name: value}) set for this
   post only and the commands empty unless given; gives the fetch's promise. */
export function postPageFields(extra = {}) {
  const form = designerForm();
  const given = {};
  for (const name of Object.keys(extra)) {
    given[name.toLowerCase()] = true;
  }
  const cleared = {};
  for (const name of Object.keys(COMMANDS)) {
    cleared[name] = 1;
  }
  const elements = form ? Array.from(form.elements).filter((e) => !e.name || !given[e.name.toLowerCase()]) : [];
  const parts = formParts(elements, cleared);
  for (const [name, value] of Object.entries(extra)) {
    parts.push(encodeFormField(name) + '=' + encodeFormField(value));
  }
  return postDesignerFields(parts);
}

/* Posts the page's fields in the background, without any command, so the
   server applies the unsaved moves and styles; then runs next. Used before a
   request that would not apply them (group edits, Exit, links of the page). */
export function designerSaveThen(next) {
  if (!Designer.dirty || !designerForm() || !window.fetch) {
    next();
    return;
  }
  if (Designer.busy) {
    return;
  }
  Designer.busy = true;
  document.documentElement.classList.add('designersaving');
  const done = (ok) => {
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
  postPageFields().then((response) => done(response.ok), () => done(false));
}

/* Puts the elements of the server's answer (a page's text) in place of the
   page's own of the same ids; gives the ids it replaced. An id the answer
   lacks keeps the page's element. The answer's scripts do not run: the
   modules set up what they find in the parts again. */
export function replaceParts(answerText, ids) {
  const answer = new DOMParser().parseFromString(answerText, 'text/html');
  const replaced = [];
  for (const id of ids) {
    const mine = document.getElementById(id);
    const theirs = answer.getElementById(id);
    if (mine && theirs) {
      mine.replaceWith(document.importNode(theirs, true));
      replaced.push(id);
    }
  }
  return replaced;
}

/* ----- work a tab carries until Save

   A graph's changed properties travel from property tab to property tab
   until Save; the browser tab remembers which graph has them. */

const GRAPH_CHANGED_KEY = 'orvandel.graphchanged';

export function graphChangedName() {
  try {
    return window.sessionStorage.getItem(GRAPH_CHANGED_KEY) || '';
  } catch (e) {
    return '';
  }
}

export function setGraphChanged(name) {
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

/* The graph whose property form the page shows, or ''. */
export function openGraphEdit() {
  const form = designerForm();
  const edit = form ? form.querySelector('input[type="hidden"][name="graphedit"]') : null;
  const name = form ? form.querySelector('input[type="hidden"][name="graphselector"]') : null;
  return edit && edit.value === 't' && name ? name.value : '';
}
