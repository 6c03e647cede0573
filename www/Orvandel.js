/* Script of the log viewer. */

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
