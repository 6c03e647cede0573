/* The Fields tab (loaded by its page alone): the formula toolbar, the
   images page and the list of formulas and parameters. */

import { pictureFileName } from './form.js';
import { designerSubmit, designerTabSubmit, setDesignerField } from './protocol.js';
import { exposeToMarkup } from './markup.js';
import { insertIntoEditor, setEditFocus } from './editors.js';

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

/* Images page: adds the clicked picture to the layout. */
function selectImage(image) {
  var name = pictureFileName(image.getAttribute('src') || '');
  setDesignerField('imageselector', name);
  setDesignerField('addimage', name);
  setDesignerField('newfieldtype', 'addimage');
  designerSubmit();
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

document.addEventListener('click', definitionRow);
document.addEventListener('dblclick', function (event) {
  var select = definitionRow(event);
  if (select) {
    designerTabSubmit('formulaedittype', select.id === 'formulaselector' ? 'editformula' : 'editparameter');
  }
});

exposeToMarkup({ setEditFocus, addFormulaField, addFunction, selectImage });
