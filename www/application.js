/* Script of the application pages: posting the settings forms and opening the help page. */

import { exposeToMarkup } from './markup.js';

/* Records which action the page posts and submits the page's form. */
function appSubmit(name) {
  var form = document.forms[0];
  var field = document.getElementById('applicationpage') || (form && form.elements['applicationpage']);
  if (field) {
    field.value = name;
  }
  if (form) {
    form.submit();
  }
}

/* As appSubmit, for posts that make the server connect to MySQL first: the notice
   stays visible until the answer arrives, since that can take a while. */
function connSubmit(name) {
  var info = document.getElementById('connectinfo');
  if (info) {
    info.style.display = 'block';
  }
  appSubmit(name);
}

/* Opens the help page in a window of its own. Returns nothing, so that a
   "javascript:" link calling it leaves the current page as it is. */
function openhelp() {
  var help = window.open('help.html', 'orvandelhelp',
    'width=800,height=600,resizable=yes,scrollbars=yes');
  if (help) {
    help.focus();
  }
}

/* Deletes a report of the report list once the user confirms: posts the page's
   form with the report's name and the delete option, so the request carries the
   same-site check that every state-changing post gets. */
function deletereport(name) {
  if (!window.confirm('Delete the report "' + name + '"?\nThis cannot be undone.')) {
    return;
  }
  var form = document.forms[0];
  var option = document.getElementById('reportoption');
  var report = document.getElementById('reportname');
  if (!form || !option || !report) {
    return;
  }
  report.value = name;
  option.value = 'delete';
  form.submit();
}

exposeToMarkup({ appSubmit, connSubmit, openhelp, deletereport });
