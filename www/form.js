/* Form encoding: how the pages' forms travel, without a page.

   The pages are UTF-8 documents, so a browser posts their forms in UTF-8
   bytes; a background post of the page's fields must send exactly what the
   form would. Nothing here touches the document, so it runs under node as
   well (tests/scripts-unit). */

/* Encodes a form field the way the browser posts this UTF-8 page: lines end
   in CR LF, a space is "+", "*-._" and ASCII letters and digits stand as
   they are, every other byte of the UTF-8 text is "%XX". A lone surrogate,
   which UTF-8 cannot hold, goes as U+FFFD, as the browser sends it. */
export function encodeFormField(text) {
  const value = String(text).replace(/\r?\n/g, '\r\n');
  return encodeURIComponent(value.toWellFormed ? value.toWellFormed() : wellFormed(value))
    .replace(/%20/g, '+')
    .replace(/[!'()~]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

// Lone surrogates as U+FFFD, for engines without String.prototype.toWellFormed.
function wellFormed(text) {
  return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(^|[^\ud800-\udbff])[\udc00-\udfff]/g,
    (all, before) => (before === undefined ? '' : before) + '\ufffd');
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
    const name = encodeFormField(element.name);
    if (element.tagName === 'SELECT' && element.multiple) {
      for (const option of element.options) {
        if (option.selected) {
          parts.push(name + '=' + encodeFormField(option.value));
        }
      }
      continue;
    }
    const value = cleared[element.name.toLowerCase()] ? '' : element.value;
    parts.push(name + '=' + encodeFormField(value));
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

/* A picture's file name from its address: the "%XX" are the bytes of the
   name in UTF-8, as the server holds it, so a name with any character comes
   back exactly (bytes that are no UTF-8 as U+FFFD). */
export function pictureFileName(src) {
  const last = String(src).split('?')[0].split('/').pop();
  const bytes = [];
  const utf8 = new TextEncoder();
  for (let i = 0; i < last.length;) {
    if (/^%[0-9A-Fa-f]{2}/.test(last.slice(i, i + 3))) {
      bytes.push(parseInt(last.slice(i + 1, i + 3), 16));
      i += 3;
    } else {
      const character = String.fromCodePoint(last.codePointAt(i));
      bytes.push(...utf8.encode(character));
      i += character.length;
    }
  }
  return new TextDecoder('utf-8').decode(new Uint8Array(bytes));
}
