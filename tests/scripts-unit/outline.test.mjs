// The reading order of the layout's items (www/outline.js) without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readingOrder } from '../../www/outline.js';

test('items are read band by band, line by line, left to right', () => {
  const places = [
    { band: 1, top: 0, left: 10 },   // 0: body
    { band: 0, top: 20, left: 0 },   // 1: header, second line
    { band: 0, top: 0, left: 200 },  // 2: header, first line, right
    { band: 0, top: 2, left: 50 },   // 3: header, first line (2 px lower), left
    { band: 1, top: 0, left: 5 },    // 4: body, left of 0
  ];
  assert.deepEqual(readingOrder(places), [3, 2, 1, 4, 0]);
  // Without slack the lower one comes after.
  assert.deepEqual(readingOrder(places, 1), [2, 3, 1, 4, 0]);
});
