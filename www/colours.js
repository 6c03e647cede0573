/* Script of the colour selector.

   The designer opens the selector in a window of its own, or, when the
   browser blocks pop-up windows, in a dialog frame on its page. The chosen
   colour (hexadecimal digits, as the palette or the user writes them) goes back to
   the designer as a message; the designer knows what the colour is for and
   writes it into the hidden colour fields. */

import { normalColour } from './colour.js';
import { exposeToMarkup } from './markup.js';

/* The designer window this selector works for: the window that opened it,
   or the page whose dialog holds it. */
function colourOwner() {
  try {
    if (window.opener && !window.opener.closed) {
      return window.opener;
    }
  } catch (e) {
    // An opener of another origin is no designer of ours.
  }
  return window.parent !== window ? window.parent : null;
}

function colourMessage(message) {
  var owner = colourOwner();
  if (!owner) {
    return false;
  }
  message.orvandel = 'colour';
  message.group = (document.getElementById('group') || {}).value || '';
  owner.postMessage(message, location.origin === 'null' ? '*' : location.origin);
  return true;
}

function closeColourSelector() {
  if (window.parent !== window && !window.opener) {
    colourMessage({ cancel: true });
  } else {
    window.close();
  }
}

/* Hands the colour back and closes the selector. */
function pickColour(colour) {
  var value = normalColour(colour);
  if (!value) {
    return;
  }
  if (!colourMessage({ colour: value })) {
    var note = document.getElementById('colournote');
    if (note) {
      note.textContent = 'The designer window is closed.';
    }
    return;
  }
  if (window.opener) {
    window.close();
  }
}

/* Shows the colour under the pointer in the preview beside the input. */
function showColour(colour) {
  var value = normalColour(colour);
  var preview = document.getElementById('colourpreview');
  if (!preview || !value) {
    return;
  }
  preview.style.backgroundColor = '#' + value;
  var code = preview.querySelector('span');
  if (code) {
    code.textContent = '#' + value;
  }
}

/* The form's submit (Return in the input): takes the typed colour. */
function userColour(event) {
  if (event && event.preventDefault) {
    event.preventDefault();
  }
  var input = document.getElementById('usercolour');
  var value = normalColour(input ? input.value : '');
  if (!value) {
    if (input) {
      input.classList.add('invalidcolour');
      input.focus();
    }
    return false;
  }
  pickColour(value);
  return false;
}

document.addEventListener('DOMContentLoaded', function () {
  var input = document.getElementById('usercolour');
  if (input) {
    input.setAttribute('placeholder', 'RRGGBB');
    input.setAttribute('autocomplete', 'off');
    input.setAttribute('spellcheck', 'false');
    input.addEventListener('input', function () {
      input.classList.remove('invalidcolour');
      showColour(input.value);
    });
    var preview = document.createElement('div');
    preview.id = 'colourpreview';
    preview.appendChild(document.createElement('span'));
    var note = document.createElement('p');
    note.id = 'colournote';
    input.parentNode.insertBefore(preview, input);
    input.parentNode.insertBefore(note, input.nextSibling);
  }
  // Inside the designer's dialog window.close() does nothing: Cancel and
  // Escape close the dialog instead.
  var links = document.querySelectorAll('#colourbuttons a');
  for (var i = 0; i < links.length; i++) {
    if (/window\.close/.test(links[i].getAttribute('href') || '')) {
      links[i].addEventListener('click', function (event) {
        event.preventDefault();
        closeColourSelector();
      });
    }
  }
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') {
      closeColourSelector();
    }
  });
});

exposeToMarkup({ pickColour, showColour, userColour });
