/* The Layout tab's colours: the colour chooser opens on the page beside its
   button (colourchooser.js); the colour chosen goes to the selected items'
   font or background, or to a section. */

import { isColour, normalColour } from './colour.js';
import { openColourChooser } from './colourchooser.js';
import { designerFieldValue, markDesignerDirty, setDesignerField } from './protocol.js';
import { Layout, flagButtonsFor, itemDeleted, itemField, itemValue, layoutItems, layoutSections,
  itemSuppressed } from './layoutitems.js';

// The report's colours of a kind, most used first, as the chooser offers them.
function usedColours(target) {
  const values = [];
  if (target === 'font' || target === 'background') {
    const property = target === 'font' ? 'fontcolour' : 'colour';
    for (const item of layoutItems()) {
      values.push(itemValue(item, property));
    }
  } else {
    for (const section of layoutSections()) {
      values.push(designerFieldValue(section.id + 'colour'));
    }
  }
  const counts = new Map();
  for (const value of values) {
    const colour = normalColour(value).toUpperCase();
    if (colour) {
      counts.set(colour, (counts.get(colour) || 0) + 1);
    }
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1]).map(([colour]) => colour).slice(0, 12);
}

/* Opens the colour chooser for the selected items' font colour ('font'), their
   background ('background') or a section's colour (the section's name). */
export function colourPopUp(target) {
  var items = null;
  var current = '';
  var title;
  if (target === 'font' || target === 'background') {
    items = Layout.selection.slice();
    var last = items[items.length - 1];
    current = last ? itemValue(last, target === 'font' ? 'fontcolour' : 'colour') : '';
    title = target === 'font' ? 'Text colour' : 'Background colour';
  } else {
    current = designerFieldValue(target + 'colour');
    title = 'Band colour';
  }
  var call = "colourPopUp('" + target + "')";
  var active = document.activeElement;
  var anchor = active && active !== document.body && flagButtonsFor(call).includes(active)
    ? active : flagButtonsFor(call)[0];
  var chosen = { target: target, items: items };
  openColourChooser({
    anchor: anchor,
    title: title,
    current: current,
    used: usedColours(target),
    choose: function (colour) { applyDesignerColour(chosen, colour); }
  });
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

