// The undo history of page states (www/steps.js) without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StepHistory } from '../../www/steps.js';

const same = (a, b) => a === b;

test('undo and redo walk the states; a new change drops what was undone', () => {
  const h = new StepHistory(same);
  h.start('a');
  assert.ok(h.atBaseline);
  assert.equal(h.record('a'), false, 'the same state is no step');
  assert.ok(h.record('b'));
  assert.ok(h.record('c'));
  assert.deepEqual([h.canUndo(), h.canRedo(), h.atBaseline], [true, false, false]);
  assert.equal(h.undo(), 'b');
  assert.equal(h.undo(), 'a');
  assert.ok(h.atBaseline, 'back where the page came from');
  assert.equal(h.undo(), null);
  assert.equal(h.redo(), 'b');
  assert.ok(h.record('d'));
  assert.equal(h.canRedo(), false);
  assert.equal(h.undo(), 'b');
  assert.equal(h.undo(), 'a');
});

test('typing on in one box is one step; typing after leaving it is another', () => {
  const h = new StepHistory(same);
  h.start('11');
  const box = {};
  for (const state of ['1', '12', '120']) h.record(state, box);
  assert.equal(h.undo(), '11', 'one step for "120"');
  assert.equal(h.redo(), '120');
  h.endTyping();
  h.record('1205', box);
  assert.equal(h.undo(), '120');
  // Another box's typing is a step of its own.
  h.record('x', box);
  h.record('y', {});
  assert.equal(h.undo(), 'x');
});

test('at most the limit of steps is kept', () => {
  const h = new StepHistory(same, 3);
  h.start(0);
  for (let i = 1; i <= 5; i++) h.record(i);
  const back = [];
  for (let s = h.undo(); s !== null; s = h.undo()) back.push(s);
  assert.deepEqual(back, [4, 3, 2]);
  assert.equal(h.atBaseline, false, 'the page as it came is out of reach');
});
