/* The designer as one page: the server's answer to a designer action taken
   in place of the page's own content.

   A designer action posts the page's fields in the background; when the
   answer is a designer page, its form, its tab's styles and its scripts'
   set-up replace the page's own, while the window's scroll position, the
   scroll of every scrolled box, the focus and the caret stay. A tab's
   module that adds listeners or keeps state for the content it set up
   registers with onPageLeft (called before the content goes) and adds its
   listeners with the pageSignal() of the content they belong to.

   Nothing here knows the request protocol (protocol.js does): it is given
   the answer's text. */

let controller = new AbortController();
const leftHooks = [];

/* The signal of the page content shown now: aborted when it is replaced. */
export function pageSignal() {
  return controller.signal;
}

/* fn runs before the page content is replaced (a tab's module forgets what it set up). */
export function onPageLeft(fn) {
  leftHooks.push(fn);
}

/* The answer's text of a fetch, decoded by the charset it is served in. */
export async function answerText(response) {
  const type = response.headers.get('Content-Type') || '';
  const charset = (/charset=([^;\s]+)/i.exec(type) || [])[1] || 'utf-8';
  const bytes = await response.arrayBuffer();
  try {
    return new TextDecoder(charset).decode(bytes);
  } catch (e) {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

/* Whether a parsed answer is a page of the same kind, which the page can
   take in place: a form, run by a module the page runs as well (every
   designer page's toolbar.js). */
export function isDesignerAnswer(answer) {
  if (!answer || !answer.forms[0] || !document.forms[0]) {
    return false;
  }
  const mine = new Set(moduleAddresses(document));
  return moduleAddresses(answer).some((href) => mine.has(href));
}

// What the user is at: the scroll of the window and of every scrolled box
// (by its id), the focused control (by id, else by name, else a link by its
// address and text) and its caret.
function whereTheUserIs() {
  const boxes = [];
  for (const element of document.querySelectorAll('[id]')) {
    if (element.scrollTop || element.scrollLeft) {
      boxes.push([element.id, element.scrollLeft, element.scrollTop]);
    }
  }
  const active = document.activeElement;
  const focus = active && active !== document.body ? {
    id: active.id,
    name: active.getAttribute('name'),
    tag: active.tagName,
    href: active.getAttribute('href'),
    text: active.textContent,
    within: active.parentElement && active.parentElement.closest('[id]') ? active.parentElement.closest('[id]').id : '',
    start: typeof active.selectionStart === 'number' ? active.selectionStart : null,
    end: typeof active.selectionEnd === 'number' ? active.selectionEnd : null
  } : null;
  // The lists' choices: an answer that chooses nothing in a list keeps the user's.
  const choices = [...document.querySelectorAll('select[name]')].map((s) => [s.name, s.value]);
  return { x: window.scrollX, y: window.scrollY, boxes, focus, choices };
}

function keepChoices(answer, where) {
  for (const [name, value] of where.choices) {
    const theirs = answer.querySelector(`select[name="${CSS.escape(name)}"]`);
    const mine = document.querySelector(`select[name="${CSS.escape(name)}"]`);
    if (theirs && mine && !theirs.querySelector('option[selected]') &&
        [...mine.options].some((o) => o.value === value)) {
      mine.value = value;
    }
  }
}

function restore(where, focusMoved) {
  for (const [id, left, top] of where.boxes) {
    const element = document.getElementById(id);
    if (element) {
      element.scrollLeft = left;
      element.scrollTop = top;
    }
  }
  window.scrollTo(where.x, where.y);
  const focus = where.focus;
  if (!focus || focusMoved) {
    return;
  }
  let target = focus.id ? document.getElementById(focus.id) : null;
  if (!target && focus.name) {
    target = document.getElementsByName(focus.name)[0] || null;
  }
  if (!target && focus.tag) {
    // A tab pressed is the selected tab now, whose address is another.
    const around = (focus.within && document.getElementById(focus.within)) || document.forms[0];
    const alike = [...around.getElementsByTagName(focus.tag)].filter((e) => e.textContent === focus.text);
    target = alike.find((e) => e.getAttribute('href') === focus.href) || alike[0] || null;
  }
  if (!target || typeof target.focus !== 'function') {
    return;
  }
  target.focus({ preventScroll: true });
  if (focus.start !== null && typeof target.setSelectionRange === 'function') {
    try {
      target.setSelectionRange(focus.start, focus.end);
    } catch (e) {
      // Not a control with a caret after all.
    }
  }
}

// The answer's stylesheets that the page lacks, linked and loaded.
function linkStylesheets(answer) {
  const have = new Set([...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.href));
  const loads = [];
  for (const link of answer.querySelectorAll('link[rel="stylesheet"]')) {
    const href = new URL(link.getAttribute('href'), location.href).href;
    if (have.has(href)) {
      continue;
    }
    const mine = document.createElement('link');
    mine.rel = 'stylesheet';
    mine.href = href;
    loads.push(new Promise((resolve) => {
      mine.onload = resolve;
      mine.onerror = resolve;
    }));
    document.head.appendChild(mine);
  }
  return Promise.all(loads);
}

function moduleAddresses(answer) {
  return [...answer.querySelectorAll('script[type="module"][src]')]
    .map((script) => new URL(script.getAttribute('src'), location.href).href);
}

// The answer's module scripts, fetched and compiled but not run, so that
// they run at once when the answer's content is in place.
function preloadModules(answer) {
  const have = new Set([...document.querySelectorAll('script[type="module"][src], link[rel="modulepreload"]')]
    .map((e) => e.src || e.href));
  const loads = [];
  for (const href of moduleAddresses(answer)) {
    if (have.has(href)) {
      continue;
    }
    const link = document.createElement('link');
    link.rel = 'modulepreload';
    link.href = href;
    loads.push(new Promise((resolve) => {
      link.onload = resolve;
      link.onerror = resolve;
    }));
    document.head.appendChild(link);
  }
  return Promise.all(loads);
}

// The answer's modules, run (a module runs once: what it sets up on each
// page is called by the answer's body load handler or on "designerpageshown").
function loadModules(answer) {
  return Promise.all(moduleAddresses(answer).map((href) => import(href)));
}

// The answer's body load handler is one call of a function the markup may
// call (www/markup.js), or the focus of an element; it is done by name, not
// evaluated.
function runLoadHandler(answer) {
  const handler = answer.body ? answer.body.getAttribute('onload') || '' : '';
  const call = /^\s*([A-Za-z_$][\w$]*)\s*\(\s*\)\s*;?\s*$/.exec(handler);
  const focus = /^\s*document\.getElementById\('([\w-]+)'\)\.focus\(\)\s*;?\s*$/.exec(handler);
  if (call && typeof window[call[1]] === 'function') {
    window[call[1]]();
  } else if (focus && document.getElementById(focus[1])) {
    document.getElementById(focus[1]).focus();
  }
}

/* Takes the designer page of the answer (parsed) in place of the page's:
   its form, its tab's own styles, its title; then the tab's set-up runs
   and the scroll and focus come back. Resolves once it is shown. */
export async function showAnswerInPlace(answer) {
  const where = whereTheUserIs();
  await Promise.all([linkStylesheets(answer), preloadModules(answer)]);
  for (const fn of leftHooks) {
    fn();
  }
  controller.abort();
  controller = new AbortController();
  for (const style of document.head.querySelectorAll('style')) {
    style.remove();
  }
  for (const style of answer.head.querySelectorAll('style')) {
    document.head.appendChild(document.importNode(style, true));
  }
  document.title = answer.title;
  const form = document.importNode(answer.forms[0], true);
  document.forms[0].replaceWith(form);
  keepChoices(answer, where);
  await loadModules(answer);
  const before = document.activeElement;
  runLoadHandler(answer);
  document.dispatchEvent(new CustomEvent('designerpageshown'));
  const moved = document.activeElement !== before && document.activeElement !== document.body;
  restore(where, moved);
  // A tab's set-up may size its content a frame later: the scroll again then.
  requestAnimationFrame(() => requestAnimationFrame(() => window.scrollTo(where.x, where.y)));
}

/* Shows an answer that is not a designer page (a list, a message) as the
   whole document, without asking the server again. */
export function showWholeAnswer(text) {
  for (const fn of leftHooks) {
    fn();
  }
  controller.abort();
  document.open();
  document.write(text);
  document.close();
}
