/* A history of page states for Undo and Redo, without a page: what a state
   is, and whether two are the same, is the caller's (the layout page keeps
   its fields and its boxes' looks). Pure, so node tests it. */

export class StepHistory {
  /* same(a, b) tells whether two states are alike; at most limit steps are kept. */
  constructor(same, limit = 50) {
    this.same = same;
    this.limit = limit;
    this.baseline = null; // the state the page came with
    this.current = null;
    this.done = [];
    this.undone = [];
    this.typing = null; // what the last step's typing was in
  }

  start(state) {
    this.baseline = this.current = state;
    this.done = [];
    this.undone = [];
    this.typing = null;
  }

  get started() {
    return this.current !== null;
  }

  /* Whether the state shown is the one the page came with: nothing to save. */
  get atBaseline() {
    return this.current === this.baseline;
  }

  /* Keeps a new state as a step; gives whether it was one (a state like the
     current one is none). Typing on in the same place (typed, the same as
     the last step's) adds to that step: one step for "120", not three. */
  record(state, typed = null) {
    if (this.same(state, this.current)) {
      return false;
    }
    if (!typed || typed !== this.typing || !this.done.length) {
      this.done.push(this.current);
      if (this.done.length > this.limit) {
        this.done.shift();
      }
    }
    this.typing = typed;
    this.undone = [];
    this.current = state;
    return true;
  }

  /* The next typing starts a step of its own. */
  endTyping() {
    this.typing = null;
  }

  canUndo() {
    return this.done.length > 0;
  }

  canRedo() {
    return this.undone.length > 0;
  }

  /* The state to show after Undo, or null when there is none. */
  undo() {
    return this.step(this.done, this.undone);
  }

  redo() {
    return this.step(this.undone, this.done);
  }

  step(from, to) {
    this.typing = null;
    if (!from.length) {
      return null;
    }
    to.push(this.current);
    this.current = from.pop();
    return this.current;
  }
}
