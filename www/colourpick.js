/* The Layout tab's colours: the colour selector opens in a window of its
   own (or, when pop-ups are blocked, in the page's dialog) and hands the
   chosen colour back as a message; it goes to the selected items' font or
   background, or to a section. */

import { isColour } from './colour.js';
import { designerDialogWindow, designerCloseDialog, designerOpenDialog } from './dialog.js';
import { designerUrl, markDesignerDirty, setDesignerField } from './protocol.js';
import { Layout, flagButtonsFor, itemDeleted, itemField, itemSuppressed } from './layoutitems.js';

let colourWindow = null; // the selector's pop-up window
let pending = null;      // { target, items } the selector was opened for

/* Opens the colour selector for the selected items' font colour ('font'), their
   background ('background') or a section's colour (the section's name). */
export function colourPopUp(target) {
  var items = null;
  if (target === 'font' || target === 'background') {
    items = Layout.selection.slice();
  }
  pending = { target: target, items: items };
  var url = designerUrl({ pickcolour: 't', group: target });
  var win = window.open(url, 'orvandelcolour', 'width=400,height=620,resizable=yes,scrollbars=yes');
  if (win) {
    colourWindow = win;
    win.focus();
  } else {
    colourWindow = null;
    designerOpenDialog(url, 'Colour');
  }
}

/* The colour selector hands its colour back as a message. */
function designerReceiveMessage(event) {
  var data = event.data;
  if (!data || data.orvandel !== 'colour' || event.origin !== location.origin) {
    return;
  }
  var fromPopup = colourWindow && event.source === colourWindow;
  var fromDialog = event.source && event.source === designerDialogWindow();
  if (!fromPopup && !fromDialog) {
    return;
  }
  if (fromDialog) {
    designerCloseDialog();
  }
  if (data.colour && pending) {
    applyDesignerColour(pending, String(data.colour));
  }
}


function applyDesignerColour(chosen, colour) {
  if (!isColour(colour)) {
    return;
  }
  var css = '#' + colour;
  if (chosen.items) {
    var property = chosen.target === 'font' ? 'fontcolour' : 'colour';
    for (var i = 0; i < chosen.items.length; i++) {
      var item = chosen.items[i];
      var field = itemField(item, property);
      if (!field || !item.isConnected || itemDeleted(item)) {
        continue;
      }
      field.value = colour;
      if (property === 'colour') {
        item.style.backgroundColor = css;
      } else if (!itemSuppressed(item)) {
        item.style.color = css;
      }
    }
  } else {
    var section = chosen.target;
    setDesignerField(section + 'colour', colour);
    var block = document.getElementById(section);
    if (block) {
      block.style.backgroundColor = css;
    }
    flagButtonsFor("colourPopUp('" + section + "')").forEach(function (button) {
      button.style.backgroundColor = css;
    });
  }
  markDesignerDirty();
  Layout.updateInfo();
}

window.addEventListener('message', designerReceiveMessage);
