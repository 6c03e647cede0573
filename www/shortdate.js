/* The server's short date format, dd/mm/yyyy, for the parameters page's
   calendar (scw.js): reading what a date field holds and writing a day.
   Pure, so node tests it. */

function pad(n) {
  return (n < 10 ? '0' : '') + n;
}

export function sameDay(a, b) {
  return a && b && a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate();
}

export function addDays(date, days) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

/* The same day in another month, or that month's last day when it is shorter. */
export function addMonths(date, months) {
  var first = new Date(date.getFullYear(), date.getMonth() + months, 1);
  var last = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  return new Date(first.getFullYear(), first.getMonth(), Math.min(date.getDate(), last));
}

/* "d/m/yy" or "dd/mm/yyyy", possibly followed by a time: { date, rest } or null. */
export function parseShortDate(text) {
  var m = /^\s*(\d{1,2})\/(\d{1,2})\/(\d{4}|\d{2})(?!\d)(.*)$/.exec(text || '');
  if (!m) {
    return null;
  }
  var day = parseInt(m[1], 10);
  var month = parseInt(m[2], 10) - 1;
  var year = parseInt(m[3], 10);
  if (m[3].length === 2) {
    year += year < 50 ? 2000 : 1900;
  }
  var date = new Date(year, month, day);
  date.setFullYear(year); // years below 100 are years, not 19xx
  if (date.getFullYear() !== year || date.getMonth() !== month || date.getDate() !== day) {
    return null;
  }
  return { date: date, rest: m[4].replace(/^\s+|\s+$/g, '') };
}

export function formatShortDate(date) {
  var year = String(date.getFullYear());
  while (year.length < 4) {
    year = '0' + year;
  }
  return pad(date.getDate()) + '/' + pad(date.getMonth() + 1) + '/' + year;
}
