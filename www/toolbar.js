/* Script of every designer page (the tabs' own modules come beside it).

   Every designer page is one form that posts to the form URL. The functions
   the pages call set a hidden field and post the form:

     mainSubmit(value)   program toolbar ("programbutton"); without a value the
                         layout page's Save ("savechanges" = "true")
     pageSubmit(tab)     main tabs ("mainpage")
     doSubmit(command)   commands of the tables and layout pages ("newfieldtype")
     fieldSubmit, styleSubmit, formulaPageSubmit,
     graphPageSubmit     the tab sets of the layout, fields and graphs pages
     formulaSubmit, graphSubmit   editor actions ("formulaedittype")

   Changes that only live in the page (moved boxes and items, styles) are
   "unsaved": leaving the page by anything but a post of its own form asks
   first, and the page's own links that would not carry them (group moves,
   group edits, Exit) save them with a background post first; Report
   Preview carries them itself.

   Undo and Redo (the program toolbar's buttons, Ctrl+Z and Ctrl+Shift+Z or
   Ctrl+Y outside text fields) step the working copy's history on the
   server (history.js).

   The script also links the designer's stylesheet, designer.css, which lies
   beside it. */

import { isTypingTarget } from './form.js';
import { Designer, designerForm, designerFieldValue, designerFormUrl, designerFollowInPlace, designerSaveThen,
  designerSubmit,
  designerTabSubmit, openGraphEdit, setDesignerField, setGraphChanged } from './protocol.js';
import { designerHistoryKey, designerHistoryStep, serverHistorySteps } from './history.js';
import { designerOpenDialog } from './dialog.js';
import { exposeToMarkup } from './markup.js';

(function linkDesignerStylesheet() {
  if (!document.head) {
    return;
  }
  const href = new URL('designer.css', import.meta.url).href;
  for (const link of document.getElementsByTagName('link')) {
    if (link.href === href) {
      return;
    }
  }
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.type = 'text/css';
  link.href = href;
  // Before the first paint, so the boxes do not jump into place.
  link.setAttribute('blocking', 'render');
  document.head.appendChild(link);
})();

/* ----- toolbar and tab functions the pages call */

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
function startRunProgress() {
  // reportrun.js answers the event with the run's id (event.detail.id).
  const start = new CustomEvent('runstart', { detail: { id: '' } });
  document.dispatchEvent(start);
  return start.detail.id;
}

function designerPreview() {
  if (!designerForm() || Designer.busy) {
    return;
  }
  const id = startRunProgress();
  if (id) {
    setDesignerField('runid', id);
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

/* ----- leaving the page

   The page's own posts carry every change. A link of the page to the form
   URL (group moves, tab links) does not: unsaved changes are saved first,
   and its answer is taken in place. Anything else asks the browser's
   question before it leaves. */

function designerLinkClick(event) {
  if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.metaKey ||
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
    designerFollowInPlace(url.href);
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

/* The tab sets are tabs to assistive technology, the selected one marked. */
function markTabs() {
  for (const list of document.querySelectorAll('ul.tablist')) {
    list.setAttribute('role', 'tablist');
    for (const li of list.children) {
      li.setAttribute('role', 'presentation');
      const link = li.querySelector('a');
      if (link) {
        link.setAttribute('role', 'tab');
        link.setAttribute('aria-selected', li.classList.contains('selected') ? 'true' : 'false');
      }
    }
  }
}

/* One heading names the page: the designer and its tab. */
function addPageHeading() {
  const form = designerForm();
  if (!form || document.querySelector('h1')) {
    return;
  }
  // The main tabs are the page's first tab set.
  const tab = document.querySelector('ul.tablist li.selected');
  const heading = document.createElement('h1');
  heading.className = 'pageheading';
  heading.textContent = 'Report designer' + (tab ? ': ' + tab.textContent.trim() : ': ' + document.title);
  form.insertBefore(heading, form.firstChild);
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

/* What every designer page's content needs, on load and each time an
   answer is taken in place. */
function designerPageShown() {
  // What the server can undo and redo, read before any change of the page
  // turns the buttons.
  serverHistorySteps();
  var form = designerForm();
  if (form) {
    form.addEventListener('submit', designerFormSubmitted);
  }
  markScriptButtons();
  markTabs();
  addPageHeading();
  // Saved, cancelled or left: no graph's changes are pending any more.
  if (!openGraphEdit()) {
    setGraphChanged('');
  }
}

document.addEventListener('DOMContentLoaded', function () {
  designerPageShown();
  document.addEventListener('designerpageshown', designerPageShown);
  document.addEventListener('click', designerLinkClick);
  document.addEventListener('keydown', designerHistoryKey);
  document.addEventListener('keydown', designerKeyDown);
  document.addEventListener('runcancelled', designerRunCancelled);
  window.addEventListener('beforeunload', designerBeforeUnload);
  // A page shown again from the browser's history is a page left on purpose no more.
  window.addEventListener('pageshow', function () {
    Designer.submitting = false;
  });
});

exposeToMarkup({
  mainSubmit, pageSubmit, doSubmit, fieldSubmit, styleSubmit, formulaPageSubmit, graphPageSubmit,
  formulaSubmit, graphSubmit, checkReturn, openHelp
});
