/* The editors of the Fields and Graphs tabs: the fields page's editor is the
   textarea "formulaeditor" (a formula, the record criteria or a parameter's
   prompt); the formula toolbar inserts database fields and functions at its
   caret. What the editors hold unsaved is asked about before it is lost. */

import { Designer, graphChangedName, openGraphEdit } from './protocol.js';

const editor = { editorText: null }; // the editor's text as the page came
const afterFocus = [];

/* fn runs once the page has set its focus on load (the graph page draws its preview). */
export function afterEditFocus(fn) {
  afterFocus.push(fn);
}

/* On load of the fields and graph pages: the cursor goes to the editor (at
   the end of its text) or to the name box, and the graph preview is drawn. */
export function setEditFocus() {
  Designer.unsavedWork = unsavedEditorWork;
  var box = document.getElementById('formulaeditor');
  var name = document.getElementById('formulanameedit') || document.getElementById('graphnameedit');
  if (box) {
    editor.editorText = box.value;
    if (!name) {
      box.focus();
      box.setSelectionRange(box.value.length, box.value.length);
      box.scrollTop = box.scrollHeight;
    }
  }
  if (name) {
    name.focus();
    name.select();
  }
  for (const fn of afterFocus) {
    fn();
  }
}

/* Inserts text at the editor's caret (over its selection) and keeps the
   focus there, the caret after the text less back characters. The browser's
   own insertion is used where it has one, so Undo takes it back. */
export function insertIntoEditor(text, back) {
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

/* Whether the formula or parameter editor holds text that is not saved. */
export function editorTextUnsaved() {
  var box = document.getElementById('formulaeditor');
  return !!box && editor.editorText !== null && box.value !== editor.editorText;
}

/* What a step that reloads the tab from the server would lose: the editor's
   unsaved text, or the properties of an open graph edit, which travel in
   the page until Save. */
export function unsavedEditorWork() {
  if (editorTextUnsaved()) {
    return 'The text in the editor is not saved.';
  }
  var open = openGraphEdit();
  if (open && graphChangedName() === open) {
    return 'The graph\'s changes are not saved.';
  }
  return '';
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

// Cancel leaves the editor on purpose.
document.addEventListener('click', function (event) {
  var link = event.target.closest ? event.target.closest('a[title="Cancel Changes"]') : null;
  if (link) {
    Designer.submitting = true;
  }
});
window.addEventListener('beforeunload', fieldsPageUnload);
Designer.unsavedWork = unsavedEditorWork;
