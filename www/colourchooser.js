/* The designer's colour chooser, on the page beside the button that opened
   it (no window of its own): the browser's colour input, hexadecimal digits,
   the colours the report uses already and the palette of 216 colours. The
   chosen colour is handed to the caller as stored, six hexadecimal digits
   without "#"; Escape, Cancel or a click elsewhere close it without one. */

import { normalColour } from './colour.js';

const LEVELS = ['FF', 'CC', '99', '66', '33', '00'];

/* The palette in the order of the server's colour selector. */
export function paletteColours() {
  const colours = [];
  for (const r of LEVELS) {
    for (const g of LEVELS) {
      for (const b of LEVELS) {
        colours.push(r + g + b);
      }
    }
  }
  return colours;
}

/* Six digits for the colour input: "0f0" is "00ff00". */
export function sixDigits(colour) {
  const value = normalColour(colour);
  return value.length === 3 ? value.replace(/(.)/g, '$1$1') : value;
}

let open = null; // { box, anchor, onOutside }

function element(tag, attributes = {}, text = '') {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    e.setAttribute(name, value);
  }
  if (text) {
    e.textContent = text;
  }
  return e;
}

function swatches(colours, caption, className) {
  const group = element('div', { class: className, role: 'group', 'aria-label': caption });
  for (const colour of colours) {
    const swatch = element('button', { type: 'button', class: 'colourswatch', title: colour, 'aria-label': '#' + colour });
    swatch.dataset.colour = colour;
    swatch.style.backgroundColor = '#' + colour;
    group.appendChild(swatch);
  }
  return group;
}

/* Closes the chooser without a colour; focus goes back to its button. */
export function closeColourChooser() {
  if (!open) {
    return;
  }
  const { box, anchor, onOutside } = open;
  open = null;
  document.removeEventListener('pointerdown', onOutside, true);
  box.remove();
  if (anchor && anchor.isConnected) {
    anchor.focus();
  }
}

/* Opens the chooser under anchor. title names what is coloured; current is
   the colour it has; used are the report's colours of that kind; choose
   gets the colour picked. */
export function openColourChooser({ anchor, title, current = '', used = [], choose }) {
  closeColourChooser();
  const box = element('div', { id: 'colourchooser', class: 'colourchooser', role: 'dialog', 'aria-label': title });
  box.appendChild(element('div', { class: 'colourchoosertitle' }, title));
  const line = element('div', { class: 'colourchooserline' });
  const picker = element('input', { type: 'color', id: 'choosercolour', 'aria-label': title + ': colour' });
  picker.value = '#' + (sixDigits(current) || '000000').toLowerCase();
  const hex = element('input', { type: 'text', id: 'chooserhex', size: '7', maxlength: '7', placeholder: 'RRGGBB',
    spellcheck: 'false', autocomplete: 'off', 'aria-label': title + ' as hexadecimal digits' });
  hex.value = normalColour(current);
  const preview = element('span', { id: 'chooserpreview', class: 'chooserpreview', 'aria-hidden': 'true' });
  preview.style.backgroundColor = current ? '#' + sixDigits(current) : '';
  const cancel = element('button', { type: 'button', class: 'choosercancel' }, 'Cancel');
  line.append(picker, hex, preview, cancel);
  box.appendChild(line);
  if (used.length) {
    box.appendChild(element('div', { class: 'colourchooserlabel' }, 'The report\'s colours'));
    box.appendChild(swatches(used, 'The report\'s colours', 'chooserused'));
  }
  box.appendChild(swatches(paletteColours(), 'Palette', 'chooserpalette'));

  const pick = (colour) => {
    closeColourChooser();
    choose(colour);
  };
  box.addEventListener('click', (event) => {
    const swatch = event.target.closest('button.colourswatch');
    if (swatch) {
      pick(swatch.dataset.colour);
    } else if (event.target === cancel) {
      closeColourChooser();
    }
  });
  box.addEventListener('pointerover', (event) => {
    const swatch = event.target.closest('button.colourswatch');
    if (swatch) {
      preview.style.backgroundColor = '#' + swatch.dataset.colour;
    }
  });
  picker.addEventListener('input', () => {
    preview.style.backgroundColor = picker.value;
  });
  picker.addEventListener('change', () => pick(picker.value.slice(1).toUpperCase()));
  hex.addEventListener('input', () => {
    const colour = normalColour(hex.value);
    hex.classList.toggle('invalidcolour', !!hex.value && !colour);
    if (colour) {
      preview.style.backgroundColor = '#' + colour;
    }
  });
  box.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeColourChooser();
    } else if (event.key === 'Enter' && event.target === hex) {
      // Enter must never post the designer's form.
      event.preventDefault();
      const colour = normalColour(hex.value);
      hex.classList.toggle('invalidcolour', !colour);
      if (colour) {
        pick(colour);
      }
    }
  });

  // Under its button, inside the window.
  document.body.appendChild(box);
  const place = anchor ? anchor.getBoundingClientRect() : { left: 20, bottom: 20 };
  const width = box.offsetWidth;
  const height = box.offsetHeight;
  const left = Math.max(4, Math.min(place.left, window.innerWidth - width - 4));
  const top = place.bottom + 4 + height <= window.innerHeight ? place.bottom + 4 : Math.max(4, place.top - height - 4);
  box.style.left = (left + window.scrollX) + 'px';
  box.style.top = (top + window.scrollY) + 'px';
  const onOutside = (event) => {
    if (!box.contains(event.target) && !(anchor && anchor.contains(event.target))) {
      closeColourChooser();
    }
  };
  document.addEventListener('pointerdown', onOutside, true);
  open = { box, anchor, onOutside };
  hex.focus();
  return box;
}
