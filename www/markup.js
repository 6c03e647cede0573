/* The names the server's markup calls.

   Page scripts are modules: nothing they define is global, except the
   functions the pages' markup names in its handlers and "javascript:"
   links, listed here (the server writes them with the constants of
   pagekit/PageNames.h; tests/scripts-unit checks both lists agree). Each
   module hands its own to exposeToMarkup, which puts them on window and
   refuses a name the list does not have. */

export const CALLED_FROM_MARKUP = [
  // every designer page (toolbar.js)
  'mainSubmit', 'pageSubmit', 'doSubmit', 'fieldSubmit', 'styleSubmit', 'formulaPageSubmit',
  'graphPageSubmit', 'formulaSubmit', 'graphSubmit', 'checkReturn', 'openHelp',
  // the Tables tab and its field repair (linkImages.js)
  'updatelinking', 'linkingSubmit', 'showLinking', 'linkTableCursor', 'showTableFields',
  // the Layout tab (layout.js)
  'setupPage', 'fieldResizeCursor', 'clearfocus', 'groupEditSubmit', 'groupChangeSubmit',
  'colourPopUp', 'suppressGroup', 'suppressEmpty', 'forceNewPage', 'reverseGroupTemp', 'setfont',
  'upFontSize', 'downFontSize', 'setFontStyle', 'deleteItem', 'doAlign', 'normalize', 'setZIndex',
  'setImage', 'suppress', 'groupSubmit', 'createGroup', 'deleteGroup',
  // the display format of the Layout tab (displayformat.js)
  'setDisplayFormat',
  // the Fields and Graphs tabs (fields.js, graphs.js)
  'setEditFocus', 'addFormulaField', 'addFunction', 'selectImage',
  'setGraphType', 'setGraphField', 'setGraphValue', 'setGraphCheckbox',
  // the report preview and the parameters page (preview.js, scw.js)
  'initPageCounter', 'setpage', 'pageback', 'pageforward', 'onReturn', 'scwShow',
  // the colour selector (colours.js)
  'pickColour', 'showColour', 'userColour',
  // the report list and the settings pages (application.js), the log viewer (Orvandel.js)
  'appSubmit', 'connSubmit', 'openhelp', 'deletereport', 'logSubmit', 'clearLog'
];

const allowed = new Set(CALLED_FROM_MARKUP);

/* Puts the functions ({name: function}) on window for the markup. */
export function exposeToMarkup(functions) {
  for (const [name, fn] of Object.entries(functions)) {
    if (!allowed.has(name)) {
      throw new Error(`${name} is not a name the markup calls (www/markup.js)`);
    }
    window[name] = fn;
  }
}
