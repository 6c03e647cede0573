/* Page counter of the report preview: shows one page of the report at a time.

   The report marks its pages as the elements page1, page2, ... (the first one
   shown, the others hidden by the report's stylesheet). The toolbar's links
   call setpage, pageback and pageforward; the page field "pagenumberedit"
   shows the current page and takes a page number followed by Enter. Left and
   right arrow keys turn the pages too, unless a form field has the focus.
   The report writes each page's numbers ("Page N of M") itself.

   Every function returns nothing, so a "javascript:" link that calls one
   leaves the page as it is. */

import { exposeToMarkup } from './markup.js';

let previewPageCount = 0;
let previewCurrentPage = 1;

/* The report's pages, once the counter knows them. */
export function pageCount() {
  return previewPageCount;
}

function previewPage(number) {
  return document.getElementById('page' + number);
}

function previewField() {
  return document.getElementById('pagenumberedit');
}

/* Called once the page has loaded, with the number of pages. */
function initPageCounter(count) {
  previewPageCount = parseInt(count, 10);
  if (!(previewPageCount > 0)) {
    previewPageCount = 1;
  }
  document.addEventListener('keydown', previewKeyDown);
  setpage(1);
}

/* Shows page number (clamped to the report's pages); a text that is not a
   number leaves the current page and puts its number back in the field. */
function setpage(number) {
  var page = parseInt(number, 10);
  if (isNaN(page)) {
    page = previewCurrentPage;
  }
  page = Math.max(1, Math.min(previewPageCount, page));
  for (var i = 1; i <= previewPageCount; i++) {
    var element = previewPage(i);
    if (element) {
      element.style.display = i === page ? 'block' : 'none';
    }
  }
  var changed = page !== previewCurrentPage;
  previewCurrentPage = page;
  var field = previewField();
  if (field) {
    field.value = String(page);
  }
  if (changed) {
    window.scrollTo(0, 0);
  }
}

function pageback() {
  setpage(previewCurrentPage - 1);
}

function pageforward() {
  setpage(previewCurrentPage + 1);
}

/* Key handler of the page field: Enter shows the page typed and keeps the
   form from being posted; any other key is typed as usual. */
function onReturn(event) {
  var e = event || window.event;
  var enter = e.key === 'Enter' || e.keyCode === 13 || e.which === 13;
  if (!enter) {
    return true;
  }
  var field = previewField();
  setpage(field ? field.value : previewCurrentPage);
  if (e.preventDefault) {
    e.preventDefault();
  }
  return false;
}

function previewKeyDown(event) {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) {
    return;
  }
  var target = event.target;
  var tag = target && target.tagName ? target.tagName.toLowerCase() : '';
  if (tag === 'input' || tag === 'select' || tag === 'textarea' || tag === 'button' ||
      (target && target.isContentEditable)) {
    return;
  }
  if (event.key === 'ArrowLeft') {
    pageback();
    event.preventDefault();
  } else if (event.key === 'ArrowRight') {
    pageforward();
    event.preventDefault();
  }
}

exposeToMarkup({ initPageCounter, setpage, pageback, pageforward, onReturn });
