/* The Graphs tab (loaded by its page alone): the graph page's property
   form keeps every value in a hidden field of the property's name, which
   the controls of its tabs feed; the picture beside the form shows the
   chart as those values draw it, asked for again after every change. */

import { encodeFormField } from './form.js';
import { designerFieldValue, designerForm, openGraphEdit, postDesignerFields, setDesignerField,
  setGraphChanged } from './protocol.js';
import { exposeToMarkup } from './markup.js';
import { afterEditFocus, setEditFocus } from './editors.js';

// The preview: its pending timer, the last question asked, the question
// whose answer is shown and the picture's object URL.
const preview = { timer: 0, asked: 0, shown: 0, url: '' };

/* Graph editor: each control feeds the hidden property field it names; the
   open graph then has unsaved changes and its preview is drawn again. */
function setGraphProperty(field, value, delay) {
  setDesignerField(field, value);
  setGraphChanged(openGraphEdit());
  refreshGraphPreview(delay);
}

function setGraphField(control, field) {
  setGraphProperty(field, control.value);
}

/* Typed numbers and texts: the preview follows once typing pauses. */
function setGraphValue(control, field) {
  setGraphProperty(field, control.value, 350);
}

function setGraphCheckbox(control, field) {
  setGraphProperty(field, control.checked ? 'true' : 'false');
}

function setGraphType(type) {
  setGraphProperty('graphtype', type);
  var pictures = document.querySelectorAll('#graphlist img');
  for (var i = 0; i < pictures.length; i++) {
    pictures[i].classList.toggle('currentgraph', pictures[i].id === type + 'chart');
  }
}

/* The names of the graph's property fields: the hidden fields of the form
   that the server wrote beside "graphselector". */
function graphPropertyFields() {
  var form = designerForm();
  var names = [];
  if (!form) {
    return names;
  }
  var hidden = form.querySelectorAll('input[type="hidden"][name^="graph"]');
  for (var i = 0; i < hidden.length; i++) {
    var name = hidden[i].name;
    if (name !== 'graphselector' && name !== 'graphedit' && name !== 'grapheditpage') {
      names.push(name);
    }
  }
  return names;
}

/* Asks the server for the chart as the form's values draw it (after delay
   milliseconds, so typing asks once) and shows it; an answer that comes
   after a later question's is dropped. The request changes nothing of the
   report. */
function refreshGraphPreview(delay) {
  var image = document.getElementById('graphpreview');
  if (!image || !window.fetch) {
    return;
  }
  var state = preview;
  clearTimeout(state.timer);
  state.timer = setTimeout(function () {
    var fields = graphPropertyFields();
    var parts = ['graphpreview=t', 'graphselector=' + encodeFormField(designerFieldValue('graphselector'))];
    for (var i = 0; i < fields.length; i++) {
      parts.push(encodeFormField(fields[i]) + '=' + encodeFormField(designerFieldValue(fields[i])));
    }
    var asked = ++state.asked;
    var outer = document.getElementById('graphpreviewouter');
    var note = document.getElementById('graphpreviewnote');
    if (outer) {
      outer.classList.add('previewloading');
    }
    var answered = function (ok, text, blob) {
      if (asked < state.shown) {
        return;
      }
      state.shown = asked;
      if (outer && asked === state.asked) {
        outer.classList.remove('previewloading');
        outer.classList.toggle('previewempty', !ok);
      }
      if (note) {
        note.textContent = text || '';
      }
      if (ok) {
        if (state.url) {
          URL.revokeObjectURL(state.url);
        }
        state.url = URL.createObjectURL(blob);
        image.src = state.url;
      }
    };
    postDesignerFields(parts).then(function (response) {
      var text = response.headers.get('X-Graph-Preview') || '';
      var isPicture = response.status === 200 &&
          /^image\//.test(response.headers.get('Content-Type') || '');
      if (!isPicture) {
        answered(false, text || 'The preview could not be drawn.');
        return null;
      }
      return response.blob().then(function (blob) {
        answered(true, text, blob);
      });
    }).catch(function () {
      answered(false, 'The preview could not be drawn.');
    });
  }, delay || 0);
}

afterEditFocus(function () {
  if (document.getElementById('graphpreview')) {
    refreshGraphPreview();
  }
});

exposeToMarkup({ setEditFocus, setGraphType, setGraphField, setGraphValue, setGraphCheckbox });
