// The short date format of the parameters page's calendar (www/shortdate.js)
// and the colours of the colour selector (www/colour.js), without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addDays, addMonths, formatShortDate, parseShortDate, sameDay } from '../../www/shortdate.js';
import { isColour, normalColour } from '../../www/colour.js';

test('dates are read as dd/mm/yyyy with any time after them kept', () => {
  const cases = [
    ['29/02/2024 10:30', '29/02/2024', '10:30'],
    ['1/2/2025', '01/02/2025', ''],
    ['31/12/99', '31/12/1999', ''],
    ['01/01/49', '01/01/2049', ''],
    [' 5/06/0012', '05/06/0012', ''],
    ['30/02/2024', null],
    ['2024-02-29', null],
    ['', null],
    ['1/2/20245', null],
  ];
  for (const [text, date, rest] of cases) {
    const held = parseShortDate(text);
    assert.equal(held ? formatShortDate(held.date) : null, date, JSON.stringify(text));
    if (held) assert.equal(held.rest, rest, JSON.stringify(text));
  }
});

test('months keep their day or end on their last one; days run on', () => {
  const d = (day, month, year) => new Date(year, month - 1, day);
  const cases = [
    [addMonths(d(31, 1, 2025), 1), d(28, 2, 2025)],
    [addMonths(d(31, 1, 2024), 1), d(29, 2, 2024)],
    [addMonths(d(15, 3, 2025), -12), d(15, 3, 2024)],
    [addMonths(d(31, 12, 2025), 2), d(28, 2, 2026)],
    [addDays(d(31, 12, 2025), 1), d(1, 1, 2026)],
    [addDays(d(1, 3, 2024), -1), d(29, 2, 2024)],
  ];
  for (const [got, wanted] of cases) {
    assert.ok(sameDay(got, wanted), `${got.toDateString()} is ${wanted.toDateString()}`);
  }
  assert.ok(!sameDay(d(1, 1, 2025), d(1, 1, 2026)));
});

test('colours are three or six hexadecimal digits, kept as written', () => {
  const cases = [['fff', 'fff'], ['#0f0', '0f0'], [' CCFFCC ', 'CCFFCC'], ['zz12', ''], ['#12345', ''], ['', ''], [null, '']];
  for (const [text, colour] of cases) {
    assert.equal(normalColour(text), colour, JSON.stringify(text));
  }
  assert.equal(isColour('#fff'), false, 'stored colours have no "#"');
  assert.equal(isColour('336699'), true);
});
