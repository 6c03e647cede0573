// The tables diagram's arithmetic (www/linkroutes.js) without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { boxExit, indexOfText, linkArguments, linkKey, linkRoute, rowAnchor, splitTableField } from '../../www/linkroutes.js';

const rect = (left, top, width, height) =>
  ({ left, top, width, height, right: left + width, bottom: top + height });

test('a link picture\'s call gives its link', () => {
  const cases = [
    ["showLinking('customers.id', 'orders.customer', 'join')", { from: 'customers.id', to: 'orders.customer', type: 'join' }],
    ["showLinking('a.b', 'c.d')", { from: 'a.b', to: 'c.d', type: 'join' }],
    ["showLinking('o\\'brien.id', \"x.y\", 'left')", { from: "o'brien.id", to: 'x.y', type: 'left' }],
    ["other('x'); showLinking('a.b', 'c.d', 'right')", { from: 'a.b', to: 'c.d', type: 'right' }],
    ["showLinking('only')", null],
    [null, null],
  ];
  for (const [call, link] of cases) {
    assert.deepEqual(linkArguments(call), link, call);
  }
});

test('names split at the first dot and match without regard to case', () => {
  assert.deepEqual(splitTableField('orders.customer.id'), { table: 'orders', field: 'customer.id' });
  assert.deepEqual(splitTableField('orders'), { table: 'orders', field: '' });
  assert.equal(linkKey('A.x', 'b.Y'), linkKey('a.X', 'B.y'));
  assert.notEqual(linkKey('a', 'bc'), linkKey('ab', 'c'));
  const names = ['Name', 'name', 'city'];
  assert.equal(indexOfText(names, 'name', (n) => n), 1, 'the exact name first');
  assert.equal(indexOfText(names, 'NAME', (n) => n), 0, 'else the first but for case');
  assert.equal(indexOfText(names, 'since', (n) => n), -1);
});

test('a line meets a box at its field row, kept inside the visible list', () => {
  const box = rect(0, 0, 120, 120);
  const list = rect(0, 20, 120, 60);
  assert.equal(rowAnchor(box, rect(0, 30, 100, 10), list), 35);
  assert.equal(rowAnchor(box, rect(0, 200, 100, 10), list), 77, 'a row scrolled below shows at the list\'s foot');
  assert.equal(rowAnchor(box, rect(0, 0, 100, 4), list), 23);
  assert.equal(rowAnchor(box, rect(0, 30, 100, 10), null), 35);
  assert.equal(rowAnchor(box, rect(0, 30, 100, 10), rect(0, 200, 120, 20)), null, 'a list out of the box');
});

test('lines run side to side between boxes, or edge to edge without rows', () => {
  const a = rect(30, 145, 120, 120);
  const b = rect(175, 145, 120, 120);
  const across = linkRoute(a, b, 180, 200);
  assert.match(across.d, /^M150,180 C/);
  assert.match(across.d, / 175,200$/);
  const back = linkRoute(b, a, 180, 200);
  assert.match(back.d, /^M175,180 C/, 'leaves by the left side when the target lies left');
  const above = linkRoute(a, rect(40, 400, 120, 100), 180, 450);
  assert.match(above.d, /^M150,180 C.* 160,450$/, 'boxes above each other loop out on the right');
  const straight = linkRoute(a, b, null, null);
  assert.equal(straight.d, 'M150,205 L175,205');
  assert.deepEqual(straight.mid, { x: 162.5, y: 205 });
  assert.deepEqual(boxExit(a, 90, 205), { x: 90, y: 205 }, 'from the centre to itself');
  assert.deepEqual(boxExit(a, 90, 0), { x: 90, y: 145 });
});
