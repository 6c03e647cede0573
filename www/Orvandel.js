/* Script of the log viewer. */

import { exposeToMarkup } from './markup.js';

/* Posts the edited text with the request to save it. */
function logSubmit() {
  var form = document.forms[0];
  var field = document.getElementById('savelog') || (form && form.elements['savelog']);
  if (field) {
    field.value = 't';
  }
  if (form) {
    form.submit();
  }
}

/* Clears the application log once the user confirms: posts the viewer's form
   with "clearlog", which the server takes from the administrator only. */
function clearLog() {
  if (!window.confirm('Clear the application log?\nIts lines cannot be brought back.')) {
    return;
  }
  var form = document.forms[0];
  var field = document.getElementById('clearlog') || (form && form.elements['clearlog']);
  if (!form || !field) {
    return;
  }
  field.value = 'application';
  form.submit();
}

exposeToMarkup({ logSubmit, clearLog });
