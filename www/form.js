/* Form encoding: how the pages' forms travel, without a page.

   The pages are ISO-8859-1 documents, so a browser posts their forms in
   Windows-1252 bytes with other characters as numeric character
   references; a background post of the page's fields must send exactly
   what the form would. Nothing here touches the document, so it runs
   under node as well (tests/scripts-unit). */

/* The characters that Windows-1252, which browsers use for ISO-8859-1
   pages, has in the bytes 0x80 to 0x9F. */
export const WINDOWS_1252 = {
  0x20ac: 0x80, 0x201a: 0x82, 0x0192: 0x83, 0x201e: 0x84, 0x2026: 0x85, 0x2020: 0x86, 0x2021: 0x87,
  0x02c6: 0x88, 0x2030: 0x89, 0x0160: 0x8a, 0x2039: 0x8b, 0x0152: 0x8c, 0x017d: 0x8e, 0x2018: 0x91,
  0x2019: 0x92, 0x201c: 0x93, 0x201d: 0x94, 0x2022: 0x95, 0x2013: 0x96, 0x2014: 0x97, 0x02dc: 0x98,
  0x2122: 0x99, 0x0161: 0x9a, 0x203a: 0x9b, 0x0153: 0x9c, 0x017e: 0x9e, 0x0178: 0x9f
};

// Bytes 0x80 to 0x9F that Windows-1252 leaves undefined: the browser sends them as they are.
const UNDEFINED_1252 = [0x81, 0x8d, 0x8f, 0x90, 0x9d];

/* Encodes a form field the way the browser posts this ISO-8859-1 page:
   Windows-1252 bytes, other characters as numeric character references. */
export function encodeLatin1Field(text) {
  let out = '';
  const value = String(text).replace(/\r?\n/g, '\r\n');
  for (let i = 0; i < value.length; i++) {
    const code = value.codePointAt(i);
    if (code > 0xffff) {
      i++;
    }
    let byte = code;
    if (WINDOWS_1252[code]) {
      byte = WINDOWS_1252[code];
    } else if (code > 255 || (code >= 0x80 && code <= 0x9f && UNDEFINED_1252.indexOf(code) < 0)) {
      out += encodeLatin1Field('&#' + code + ';');
      continue;
    }
    if (byte === 32) {
      out += '+';
    } else if (/[A-Za-z0-9*\-._]/.test(String.fromCharCode(byte))) {
      out += String.fromCharCode(byte);
    } else {
      out += '%' + (byte < 16 ? '0' : '') + byte.toString(16).toUpperCase();
    }
  }
  return out;
}

/* "name=value" parts of form controls (elements or objects with their
   name, type, value, checked, disabled, tagName, multiple and options), as
   the browser would post them; the fields named in cleared (lower case)
   are posted empty. */
export function formParts(elements, cleared = {}) {
  const parts = [];
  for (const element of elements) {
    if (!element.name || element.disabled) {
      continue;
    }
    const type = (element.type || '').toLowerCase();
    if ((type === 'checkbox' || type === 'radio') && !element.checked) {
      continue;
    }
    if (type === 'button' || type === 'submit' || type === 'reset' || type === 'image' || type === 'file') {
      continue;
    }
    const name = encodeLatin1Field(element.name);
    if (element.tagName === 'SELECT' && element.multiple) {
      for (const option of element.options) {
        if (option.selected) {
          parts.push(name + '=' + encodeLatin1Field(option.value));
        }
      }
      continue;
    }
    const value = cleared[element.name.toLowerCase()] ? '' : element.value;
    parts.push(name + '=' + encodeLatin1Field(value));
  }
  return parts;
}

/* Whether keys typed on the element are its own (text boxes, lists, text
   areas), so the page's shortcuts leave them alone. */
export function isTypingTarget(element) {
  if (!element || !element.tagName) {
    return false;
  }
  const tag = element.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select' || element.isContentEditable) {
    return true;
  }
  if (tag !== 'input') {
    return false;
  }
  const type = (element.type || 'text').toLowerCase();
  return ['button', 'checkbox', 'radio', 'range', 'color', 'submit', 'reset', 'image', 'file',
    'hidden'].indexOf(type) < 0;
}

/* A picture's file name from its address: each "%XX" is one byte of the
   name as the server holds it (ISO-8859-1), so a name with any character
   comes back exactly. */
export function pictureFileName(src) {
  const last = String(src).split('?')[0].split('/').pop();
  return last.replace(/%([0-9A-Fa-f]{2})/g, (all, hex) => String.fromCharCode(parseInt(hex, 16)));
}
