// The layout page's arithmetic (www/snap.js) without a browser: snapping,
// guides, the band a point lands in, the resize edges, grids and units.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  boundingBox, clamp, cssUrl, gridFromPictureName, nearestGuide, pastDragThreshold, pixelsInUnit,
  resizeEdge, sectionAt, snapTo, unitInPixels, unitOfStatus, lengthInUnit,
} from '../../www/snap.js';

const rect = (left, top, width, height) =>
  ({ left, top, width, height, right: left + width, bottom: top + height });

test('values snap to the nearest step and stay within their bounds', () => {
  for (const [value, step, snapped] of [[9, 20, 0], [10, 20, 20], [29, 20, 20], [-11, 20, -20], [55, 5, 55]]) {
    assert.equal(snapTo(value, step), snapped, `${value} on ${step}`);
  }
  for (const [value, min, max, clamped] of [[5, 0, 10, 5], [-1, 0, 10, 0], [11, 0, 10, 10], [11, null, null, 11], [-5, null, 3, -5]]) {
    assert.equal(clamp(value, min, max), clamped, `${value} in ${min}..${max}`);
  }
});

test('a press becomes a drag after three pixels either way', () => {
  const cases = [[2, 2, false], [3, 0, true], [0, -3, true], [-2, 2, false]];
  for (const [dx, dy, drag] of cases) {
    assert.equal(pastDragThreshold(100 + dx, 50 + dy, 100, 50), drag, `${dx},${dy}`);
  }
});

test('the nearest guide within the distance wins; none beyond it', () => {
  assert.deepEqual(nearestGuide([10, 60, 110], [57, 200], 5), { shift: -3, line: 57 });
  assert.deepEqual(nearestGuide([10, 60], [14, 58], 5), { shift: -2, line: 58 });
  assert.equal(nearestGuide([10], [16, 4], 5), null);
  assert.equal(nearestGuide([10], [], 5), null);
  // Alt held: only edges already in line (within half a pixel) show a guide.
  assert.equal(nearestGuide([10.25], [10], 0.5).shift, -0.25);
  assert.equal(nearestGuide([10.75], [10], 0.5), null);
});

test('a height lands in the section that holds it, else in the nearest one', () => {
  const sections = [{ id: 'header', rect: rect(0, 0, 100, 50) }, { id: 'body', rect: rect(0, 60, 100, 40) }];
  const cases = [[0, 'header'], [49.5, 'header'], [50, 'header'], [56, 'body'], [60, 'body'], [99, 'body'], [500, 'body'], [-20, 'header']];
  for (const [y, id] of cases) {
    assert.equal(sectionAt(sections, y).id, id, `y ${y}`);
  }
  assert.equal(sectionAt([], 10), null);
});

test('the right and bottom edges resize; thin items move instead', () => {
  const box = rect(100, 100, 100, 20);
  const cases = [
    [199, 119, 'se'], [203, 121, 'se'], [199, 105, 'e'], [150, 119, 's'], [150, 110, ''],
    [206, 110, ''], [99, 119, ''],
  ];
  for (const [x, y, edge] of cases) {
    assert.equal(resizeEdge(box, x, y), edge, `${x},${y}`);
  }
  // A 2 px line: its bottom edge is no resize edge.
  assert.equal(resizeEdge(rect(0, 0, 300, 2), 150, 1), '');
});

test('grids come from the grid picture\'s name, units from the section\'s status text', () => {
  assert.deepEqual(gridFromPictureName('http://host/20x20.gif'), { x: 20, y: 20 });
  assert.deepEqual(gridFromPictureName('images/grid%2010%20x%205.png'), { x: 10, y: 5 });
  assert.equal(gridFromPictureName('images/paper.png'), null);
  assert.equal(gridFromPictureName('1x1.gif'), null);
  assert.equal(cssUrl('url("http://host/20x20.gif")'), 'http://host/20x20.gif');
  assert.equal(cssUrl("url(a.png)"), 'a.png');
  assert.equal(cssUrl('none'), null);
  assert.equal(unitOfStatus("javascript: window.status='body  (11mm)'"), 'mm');
  assert.equal(unitOfStatus("javascript: window.status='Group Footer : customers.name  (0.5in)'"), 'in');
  assert.equal(unitOfStatus(''), 'px');
});

test('heights in pixels are written in the report\'s unit', () => {
  const cases = [[60, 'mm', '15.9'], [41.57, 'mm', '11'], [96, 'in', '1'], [100, 'in', '1.04'], [96, 'cm', '2.5'],
    [40, 'pt', '30'], [40.4, 'px', '40'], [40.6, '', '41']];
  for (const [pixels, unit, text] of cases) {
    assert.equal(pixelsInUnit(pixels, unit), text, `${pixels} px in ${unit}`);
  }
});

test('a length typed in the report\'s unit comes back to the pixels it was shown for', () => {
  for (const [value, unit, pixels] of [[25.4, 'mm', 96], [2.54, 'cm', 96], [1, 'in', 96], [30, 'pt', 40], [40, 'px', 40], [7, '', 7]]) {
    assert.ok(Math.abs(unitInPixels(value, unit) - pixels) < 1e-9, `${value} ${unit}`);
  }
  for (const pixels of [0, 1, 37, 190, 735]) {
    for (const unit of ['mm', 'cm', 'in', 'pt', 'px']) {
      assert.equal(Math.round(unitInPixels(Number(lengthInUnit(pixels, unit)), unit)), pixels, `${pixels} px by ${unit}`);
    }
  }
});

test('the box around rectangles', () => {
  assert.deepEqual(boundingBox([rect(10, 20, 5, 5), rect(0, 30, 50, 1)]), { left: 0, top: 20, right: 50, bottom: 31 });
});
