/* Colours as the report keeps them: hexadecimal RGB digits without "#".
   Shared by the colour selector and the designer that takes its answer;
   pure, so node tests it too. */

/* The colour of a text: three or six hexadecimal digits, with or without
   "#", kept as written; '' for anything else. */
export function normalColour(text) {
  const value = String(text || '').trim().replace(/^#/, '');
  return isColour(value) ? value : '';
}

/* Whether the text is a colour as stored: three or six digits, no "#". */
export function isColour(text) {
  return /^[0-9A-Fa-f]{3}([0-9A-Fa-f]{3})?$/.test(String(text));
}
