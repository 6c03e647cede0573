// The colour chooser's palette and the colour input's six digits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paletteColours, sixDigits } from '../../www/colourchooser.js';

test('the palette holds the 216 colours of the server selector, each once, in its order', () => {
  const colours = paletteColours();
  assert.equal(colours.length, 216);
  assert.equal(new Set(colours).size, 216);
  assert.deepEqual(colours.slice(0, 3), ['FFFFFF', 'FFFFCC', 'FFFF99']);
  assert.equal(colours[215], '000000');
  assert.ok(colours.every((c) => /^(FF|CC|99|66|33|00){3}$/.test(c)), 'web colours only');
});

test('a colour is written with six digits for the colour input', () => {
  for (const [given, six] of [['0f0', '00ff00'], ['#CC0000', 'CC0000'], ['#abc', 'aabbcc'], ['zz12', ''], ['', '']]) {
    assert.equal(sixDigits(given), six, given);
  }
});
