/* A small calendar for the date fields of the parameters page.

   scwShow(input, anchor) opens the calendar below anchor (usually the input
   itself) on the month of the date the input holds, or on today's. Choosing a
   day writes it into the input in the server's short date format, dd/mm/yyyy;
   a time that follows the date in the input is kept. Weeks start on Monday.

   Keyboard: the arrow keys move a day or a week, Page Up and Page Down a month
   (with Shift a year), Home and End to the start and end of the week, Enter or
   Space choose the day, Escape closes the calendar and returns to the input.
   A click outside the calendar closes it too. */

import { addDays, addMonths, formatShortDate, parseShortDate, sameDay } from './shortdate.js';
import { exposeToMarkup } from './markup.js';

var MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];
var DAYS = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'];
var DAY_NAMES = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];

var STYLE =
  '#scwcalendar{position:absolute;z-index:1000;background:#fff;border:1px solid #8a8a8a;' +
  'box-shadow:0 2px 8px rgba(0,0,0,.25);padding:6px;font:12px Verdana,sans-serif;color:#222;' +
  'border-radius:3px;user-select:none}' +
  '#scwcalendar .scwhead{display:flex;align-items:center;justify-content:space-between;' +
  'margin-bottom:4px}' +
  '#scwcalendar .scwtitle{font-weight:bold;padding:0 6px;min-width:9em;text-align:center}' +
  '#scwcalendar button{font:inherit;border:1px solid transparent;background:none;' +
  'cursor:pointer;border-radius:2px;padding:2px 5px;color:inherit}' +
  '#scwcalendar button:hover{background:#e4ecf7;border-color:#b7c8e2}' +
  '#scwcalendar button:focus-visible{outline:2px solid #2a5db0;outline-offset:0}' +
  '#scwcalendar table{border-collapse:collapse}' +
  '#scwcalendar th{font-weight:normal;color:#666;padding:2px 0;width:2.2em}' +
  '#scwcalendar td{padding:1px;text-align:center}' +
  '#scwcalendar td button{width:2.2em}' +
  '#scwcalendar td.scwother button{color:#aaa}' +
  '#scwcalendar td.scwtoday button{border-color:#2a5db0}' +
  '#scwcalendar td.scwselected button{background:#2a5db0;color:#fff}' +
  '#scwcalendar .scwfoot{display:flex;justify-content:space-between;margin-top:4px}' +
  'a.calbutton{margin-left:4px}';

var calendar = null; // the open calendar's element
var target = null;   // the input it writes to
var shown = null;    // first day of the month shown
var focused = null;  // the day that has the keyboard focus
var chosen = null;   // the date the input held when the calendar opened

function addStyle() {
  if (document.getElementById('scwstyle')) {
    return;
  }
  var style = document.createElement('style');
  style.id = 'scwstyle';
  style.type = 'text/css';
  style.appendChild(document.createTextNode(STYLE));
  (document.head || document.getElementsByTagName('head')[0]).appendChild(style);
}

function button(text, title, action) {
  var b = document.createElement('button');
  b.type = 'button';
  b.appendChild(document.createTextNode(text));
  if (title) {
    b.title = title;
    b.setAttribute('aria-label', title);
  }
  b.addEventListener('click', function (event) {
    event.preventDefault();
    action();
  });
  return b;
}

function close(returnFocus) {
  if (!calendar) {
    return;
  }
  document.removeEventListener('mousedown', outsideClick, true);
  calendar.parentNode.removeChild(calendar);
  calendar = null;
  if (returnFocus && target && target.focus) {
    target.focus();
  }
}

function choose(date) {
  var held = parseShortDate(target.value);
  var text = formatShortDate(date);
  if (held && held.rest) {
    text += ' ' + held.rest;
  }
  target.value = text;
  var change = document.createEvent('HTMLEvents');
  change.initEvent('change', true, false);
  target.dispatchEvent(change);
  close(true);
}

function outsideClick(event) {
  if (calendar && !calendar.contains(event.target)) {
    close(false);
  }
}

function move(date) {
  focused = date;
  shown = new Date(date.getFullYear(), date.getMonth(), 1);
  render(true);
}

function keyDown(event) {
  var key = event.key;
  var next = null;
  if (key === 'Escape' || key === 'Esc') {
    close(true);
  } else if (key === 'ArrowLeft') {
    next = addDays(focused, -1);
  } else if (key === 'ArrowRight') {
    next = addDays(focused, 1);
  } else if (key === 'ArrowUp') {
    next = addDays(focused, -7);
  } else if (key === 'ArrowDown') {
    next = addDays(focused, 7);
  } else if (key === 'PageUp') {
    next = addMonths(focused, event.shiftKey ? -12 : -1);
  } else if (key === 'PageDown') {
    next = addMonths(focused, event.shiftKey ? 12 : 1);
  } else if (key === 'Home') {
    next = addDays(focused, -((focused.getDay() + 6) % 7));
  } else if (key === 'End') {
    next = addDays(focused, 6 - ((focused.getDay() + 6) % 7));
  } else if (key === 'Tab') {
    return; // moves between the calendar's buttons as usual
  } else {
    return;
  }
  event.preventDefault();
  event.stopPropagation();
  if (next) {
    move(next);
  }
}

function render(focusDay) {
  var today = new Date();
  calendar.innerHTML = '';

  var head = document.createElement('div');
  head.className = 'scwhead';
  head.appendChild(button('\u00ab', 'Previous year', function () { move(addMonths(focused, -12)); }));
  head.appendChild(button('\u2039', 'Previous month', function () { move(addMonths(focused, -1)); }));
  var title = document.createElement('span');
  title.className = 'scwtitle';
  title.setAttribute('aria-live', 'polite');
  title.appendChild(document.createTextNode(MONTHS[shown.getMonth()] + ' ' + shown.getFullYear()));
  head.appendChild(title);
  head.appendChild(button('\u203a', 'Next month', function () { move(addMonths(focused, 1)); }));
  head.appendChild(button('\u00bb', 'Next year', function () { move(addMonths(focused, 12)); }));
  calendar.appendChild(head);

  var table = document.createElement('table');
  table.setAttribute('role', 'grid');
  var row = document.createElement('tr');
  for (var d = 0; d < 7; d++) {
    var th = document.createElement('th');
    th.abbr = DAY_NAMES[d];
    th.appendChild(document.createTextNode(DAYS[d]));
    row.appendChild(th);
  }
  var thead = document.createElement('thead');
  thead.appendChild(row);
  table.appendChild(thead);

  var tbody = document.createElement('tbody');
  // From the Monday on or before the first of the month, six weeks.
  var day = addDays(shown, -((shown.getDay() + 6) % 7));
  var focusButton = null;
  for (var w = 0; w < 6; w++) {
    row = document.createElement('tr');
    for (d = 0; d < 7; d++) {
      var cell = document.createElement('td');
      var classes = [];
      if (day.getMonth() !== shown.getMonth()) classes.push('scwother');
      if (sameDay(day, today)) classes.push('scwtoday');
      if (sameDay(day, chosen)) classes.push('scwselected');
      cell.className = classes.join(' ');
      var b = button(String(day.getDate()), DAY_NAMES[d] + ' ' + formatShortDate(day), (function (date) {
        return function () { choose(date); };
      })(day));
      b.setAttribute('data-date', formatShortDate(day));
      var isFocused = sameDay(day, focused);
      b.tabIndex = isFocused ? 0 : -1;
      if (isFocused) focusButton = b;
      cell.appendChild(b);
      row.appendChild(cell);
      day = addDays(day, 1);
    }
    tbody.appendChild(row);
  }
  table.appendChild(tbody);
  table.addEventListener('keydown', keyDown);
  calendar.appendChild(table);

  var foot = document.createElement('div');
  foot.className = 'scwfoot';
  foot.appendChild(button('Today', 'Choose today, ' + formatShortDate(today), function () {
    choose(new Date(today.getFullYear(), today.getMonth(), today.getDate()));
  }));
  foot.appendChild(button('Close', 'Close the calendar', function () { close(true); }));
  calendar.appendChild(foot);

  if (focusDay && focusButton) {
    focusButton.focus();
  }
}

function place(anchor) {
  var rect = anchor.getBoundingClientRect();
  var left = rect.left + window.pageXOffset;
  var top = rect.bottom + window.pageYOffset + 2;
  calendar.style.left = left + 'px';
  calendar.style.top = top + 'px';
  // Keep it inside the window when the field sits near the right edge.
  var overflow = calendar.getBoundingClientRect().right - document.documentElement.clientWidth;
  if (overflow > 0) {
    calendar.style.left = Math.max(window.pageXOffset, left - overflow - 4) + 'px';
  }
}

function scwShow(input, anchor) {
  if (!input) {
    return;
  }
  close(false);
  addStyle();
  target = input;
  var held = parseShortDate(input.value);
  chosen = held ? held.date : null;
  var now = new Date();
  focused = chosen || new Date(now.getFullYear(), now.getMonth(), now.getDate());
  shown = new Date(focused.getFullYear(), focused.getMonth(), 1);

  calendar = document.createElement('div');
  calendar.id = 'scwcalendar';
  calendar.setAttribute('role', 'dialog');
  calendar.setAttribute('aria-label', 'Choose a date');
  calendar.addEventListener('keydown', function (event) {
    if (event.key === 'Escape' || event.key === 'Esc') {
      event.preventDefault();
      close(true);
    }
  });
  document.body.appendChild(calendar);
  render(true);
  place(anchor || input);
  // The click that opened the calendar is over by now; later ones outside close it.
  document.addEventListener('mousedown', outsideClick, true);
}

exposeToMarkup({ scwShow });
