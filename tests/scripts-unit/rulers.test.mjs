// The rulers' numbered marks (www/rulers.js) without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rulerMarks, rulerSteps } from '../../www/rulers.js';

test('the rulers number every step of the report\'s unit from the band\'s edge', () => {
  const cases = [
    // unit, pixels, labels, place of the second mark
    ['mm', 100, ['0', '10', '20'], 96 / 2.54],
    ['cm', 100, ['0', '1', '2'], 96 / 2.54],
    ['in', 200, ['0', '1', '2'], 96],
    ['pt', 100, ['0', '72'], 96],
    ['px', 250, ['0', '100', '200'], 100],
  ];
  for (const [unit, pixels, labels, second] of cases) {
    const marks = rulerMarks(pixels, unit);
    assert.deepEqual(marks.map((m) => m.label), labels, unit);
    assert.ok(Math.abs(marks[1].at - second) < 1e-9, unit);
    assert.ok(rulerSteps(unit).minor < rulerSteps(unit).major, unit);
  }
});
