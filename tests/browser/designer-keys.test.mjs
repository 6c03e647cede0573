// The designer with the keyboard, on the real server and the test database:
// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y step the history on every tab but leave
// text boxes their own keys; the Layout tab takes back its unsaved changes
// one at a time before it asks the server; every page's main actions work
// with Tab, Enter and Space, with the focus in sight; every page's help
// button opens the help at its own section; Undo asks before it drops the
// editor's unsaved text or a graph's unsaved properties.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { answered, designerSession, eventually, workingCopyOf } from './harness.mjs';
import { dragBy, pointOf } from './designer-harness.mjs';

let server;
let page;
const session = designerSession({ ready: (s) => ({ server, page } = s) });
const shots = process.env.ORVANDEL_SCREENSHOTS || '';

const shot = async (name) => {
  if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
};
async function follow(action) {
  await answered(page, action);
}
const click = (selector) => follow(() => page.click(selector));
const tab = (caption) => click(`#maintablist a:text-is("${caption}")`);
const key = (keys) => follow(() => page.keyboard.press(keys));
const field = (name) => page.inputValue(`[name="${name}"]`);
const enabled = async (which) => (await page.locator(`#${which}button`).evaluate((e) => e.tagName)) === 'A';
const noFocus = () => page.evaluate(() => document.activeElement?.blur());

// The requests to the form URL (posts, links, background saves) the page
// sends while action runs.
async function requestsDuring(action) {
  const sent = [];
  const note = (request) => {
    const url = new URL(request.url());
    if (url.origin === new URL(server.url).origin && url.pathname === '/') sent.push(request.url());
  };
  page.on('request', note);
  try {
    await action();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  } finally {
    page.off('request', note);
  }
  return sent;
}

// Presses Tab until the element with the keyboard's focus is the one wanted.
// A text given: the element must also show that text.
async function tabTo(selector, { text = null, back = false, limit = 150 } = {}) {
  for (let i = 0; i < limit; i++) {
    const there = await page.evaluate(([s, t]) => {
      const e = document.activeElement;
      return !!e && e.matches(s) && (t === null || e.textContent.trim() === t);
    }, [selector, text]);
    if (there) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  throw new Error(`Tab never reached ${selector} ${text ?? ''}`);
}
// Drags an item by its top-left corner to (x, y) of a band.
async function dragTo(id, band, x, y) {
  const from = await pointOf(page, `#${id}`, 6, 6);
  const box = await page.locator(`#${band}`).boundingBox();
  await dragBy(page, from, box.x + 1 + x + 6 - from.x, box.y + 1 + y + 6 - from.y);
}
const focusRing = () => page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);

test('Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y step the history on every tab; text boxes keep their own', async () => {
  await page.goto(`${server.url}?createreport=t`);
  await click('#databasetable a:text-is("orv_design")');
  assert.equal(await enabled('undo'), false);
  assert.equal(await page.getAttribute('#undobutton', 'title'), 'Nothing to undo');
  for (const table of ['suppliers', 'parts']) {
    await page.selectOption('#indexselector', table);
    await click('a[title="Add Table"]');
  }
  const boxes = () => page.evaluate(() => [...document.querySelectorAll('div.linktable')].map((b) => b.id));
  assert.deepEqual(await boxes(), ['suppliers', 'parts']);
  assert.equal(await enabled('undo'), true);
  await noFocus();
  await key('Control+z');
  assert.deepEqual(await boxes(), ['suppliers']);
  assert.equal(await enabled('redo'), true);
  await key('Control+y');
  assert.deepEqual(await boxes(), ['suppliers', 'parts']);
  assert.equal(await enabled('redo'), false);

  // Fields: a formula created, then its text typed and taken back in the
  // editor by the editor's own Ctrl+Z, with nothing sent.
  await tab('Fields');
  await page.fill('#formulanameedit', 'Tax');
  await follow(() => page.press('#formulanameedit', 'Enter'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'formulaeditor');
  await page.keyboard.type('{parts.price}');
  const sent = await requestsDuring(() => page.keyboard.press('Control+z'));
  assert.deepEqual(sent, [], 'the editor undoes its own typing');
  assert.equal(await page.inputValue('#formulaeditor'), '');
  await noFocus();
  await key('Control+z');
  assert.equal(await page.textContent('.formulatabsetouter li.selected'), 'Formulas (0)');
  // The page puts the cursor into the name box: there the keys are the box's.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'formulanameedit');
  assert.deepEqual(await requestsDuring(() => page.keyboard.press('Control+Shift+Z')), []);
  await noFocus();
  await key('Control+Shift+Z');
  assert.match(await page.textContent('.formulatabsetouter li.selected'), /Formulas \(1\)/);

  // Graphs: a graph created and taken back.
  await tab('Graphs');
  await page.fill('#graphnameedit', 'Prices');
  await click('a[title="Create graph"]');
  await noFocus();
  await key('Control+z');
  assert.equal(await page.locator('#graphselector option[value="Prices"]').count(), 0);
  await noFocus();
  await key('Control+y');
  assert.equal(await page.locator('#graphselector option[value="Prices"]').count(), 1);
  await shot('keys-graph-redone');
});

test('the Layout tab takes back its unsaved changes one at a time, then the saved ones', async () => {
  await tab('Layout');
  for (const name of ['parts.name', 'parts.price']) {
    await page.selectOption('#fieldselect', name);
    await click('a[title="Add Data Field"]');
  }
  await click('#savebutton');
  const place = (id) => Promise.all([field(`${id}x`), field(`${id}y`), field(`${id}section`)]);
  const start = await place('headerfield2');
  const start1 = await place('headerfield1');
  const sentDuring = await requestsDuring(async () => {
    // Two moves and a style, none saved yet.
    await dragTo('headerfield2', 'body', 40, 0);
    const moved = await place('headerfield2');
    assert.equal(moved[2], 'body');
    await dragBy(page, await pointOf(page, '#headerfield1', 6, 6), 200, 0);
    await page.click('#headerfield2');
    await page.click('#boldfont');
    await page.waitForFunction(() => document.querySelector('[name="headerfield2bold"]').value === 'true');
    assert.equal(await enabled('redo'), false);

    // Ctrl+Z: the style, then the second move, then the first; nothing is sent.
    await page.keyboard.press('Control+z');
    await eventually(() => field('headerfield2bold'), 'false');
    assert.equal(await enabled('redo'), true);
    await page.keyboard.press('Control+z');
    await eventually(() => field('headerfield1x'), start1[0]);
    await page.keyboard.press('Control+z');
    await eventually(() => place('headerfield2'), start);
    assert.equal(await page.evaluate(() => document.getElementById('headerfield2').parentNode.id), 'header');
    // Redo does the first move again; a new change drops the rest.
    await page.keyboard.press('Control+Shift+Z');
    await eventually(() => place('headerfield2'), moved);
    await page.keyboard.press('ArrowRight');
    await eventually(() => enabled('redo'), false);
    await page.keyboard.press('Control+y');
    await eventually(() => field('headerfield1x'), start1[0], 'the second move is gone');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await eventually(() => place('headerfield2'), start);
  });
  assert.deepEqual(sentDuring, [], 'the page\'s own steps send nothing');
  // With the page as it came, the next Ctrl+Z is the server's: the second
  // data field goes.
  await key('Control+z');
  assert.equal(await page.locator('#headerfield2').count(), 0);
  assert.equal((workingCopyOf(server.home).match(/<datafield>/g) || []).length, 1);

  // Unsaved moves saved by the layout's Save are one step.
  await key('Control+y');
  await dragTo('headerfield2', 'body', 200, 0);
  await dragTo('headerfield1', 'body', 0, 0);
  await click('#savebutton');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#body > div.layoutitem')].map((e) => e.id)),
    ['bodyfield1', 'bodyfield2']);
  await noFocus();
  await key('Control+z');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#header > div.layoutitem')].map((e) => e.id)),
    ['headerfield1', 'headerfield2']);
  await key('Control+Shift+Z');
  await shot('keys-layout');
});

test('the designer pages work with the keyboard alone, the focus in sight', async () => {
  // From the top of the page to the Fields tab, with Tab and Enter.
  await noFocus();
  await tabTo('#maintablist a', { text: 'Fields' });
  assert.equal(await focusRing(), 'solid');
  await key('Enter');
  assert.equal(await page.textContent('#maintablist li.selected'), 'Fields');
  // A formula written without the mouse: its name, Return, text typed, a
  // field chosen in the toolbar's list and added at the cursor, saved with Space.
  await page.selectOption('#formulaselector', 'Tax');
  await tabTo('a[title="Create New Formula"]');
  await key('Space');
  await tabTo('#formulanameedit');
  await page.keyboard.type('Net');
  await key('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'formulaeditor');
  await page.keyboard.type('Round( * 0.8, 2)');
  for (let i = 0; i < ' * 0.8, 2)'.length; i++) await page.keyboard.press('ArrowLeft');
  await tabTo('#indexselector', { back: true });
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await eventually(() => page.inputValue('#indexselector'), 'suppliers.city');
  await tabTo('a[title="Add Database Field"]');
  assert.equal(await focusRing(), 'solid');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement.id === 'formulaeditor');
  assert.equal(await page.inputValue('#formulaeditor'), 'Round({suppliers.city} * 0.8, 2)');
  await tabTo('a[title="Save Formula"]', { back: true });
  await key('Space');
  assert.match(await page.textContent('.formulatabsetouter li.selected'), /Formulas \(2\)/);

  // The Layout tab: a list chosen and its Add pressed; an item reached with
  // Tab is the one selected, and the arrow keys move it.
  await tabTo('#maintablist a', { text: 'Layout', back: true });
  await key('Enter');
  await tabTo('#fieldselect');
  await page.keyboard.press('Home');
  await eventually(() => page.inputValue('#fieldselect'), 'suppliers.supplier_id');
  await tabTo('a[title="Add Data Field"]');
  await key('Space');
  await tabTo('#headerfield1');
  assert.equal(await page.getAttribute('#headerfield1', 'class').then((c) => /selecteditem/.test(c)), true);
  assert.equal(await focusRing(), 'solid');
  const x = Number(await field('headerfield1x'));
  await page.keyboard.press('ArrowRight');
  assert.equal(Number(await field('headerfield1x')), x + 1);
  await page.keyboard.press('Delete');
  await eventually(() => page.isVisible('#headerfield1'), false);
  await tabTo('#savebutton', { back: true });
  await key('Enter');
  assert.equal(await page.locator('#headerfield1').count(), 0);
  await shot('keys-layout-keyboard');

  // The Tables tab: a table chosen in the list and added with Enter.
  await tabTo('#maintablist a', { text: 'Tables', back: true });
  await key('Enter');
  await tabTo('#indexselector');
  await page.keyboard.press('End');
  await eventually(() => page.inputValue('#indexselector'), 'stock');
  await tabTo('a[title="Add Table"]');
  await key('Enter');
  assert.equal(await page.locator('div.linktable#stock').count(), 1);

  // The graph editor: a graph opened with the keyboard, its type chosen.
  await tabTo('#maintablist a', { text: 'Graphs', back: true });
  await key('Enter');
  await tabTo('a[title="Edit Graph"]', { back: true });
  await key('Enter');
  await tabTo('.graphtabsetouter a', { text: 'Graph Types', back: true });
  await key('Enter');
  await tabTo('a[title="Bar Chart"]');
  await page.keyboard.press('Space');
  await eventually(() => page.inputValue('#graphtype'), 'bar');
  await tabTo('a[title="Save Graph"]', { back: true });
  await key('Enter');

  // The report settings: a box changed and Return saves them.
  await tabTo('a[title="Manage report settings"]');
  await key('Enter');
  await tabTo('#reportcommentsedit', { back: true });
  await page.keyboard.type('Typed here');
  await tabTo('#reportgridsizeedit', { back: true });
  await key('Enter');
  assert.match(workingCopyOf(server.home), /<comments>Typed here<\/comments>/);
  assert.deepEqual(session.errors, []);
});

test('every page\'s help button opens the help at its own section', async () => {
  const helpAt = async (open) => {
    const [popup] = await Promise.all([page.waitForEvent('popup'), open()]);
    await popup.waitForLoadState();
    const hash = new URL(popup.url()).hash.slice(1);
    const shown = await popup.evaluate((id) => {
      const section = document.getElementById(id);
      if (!section) return null;
      const top = section.getBoundingClientRect().top;
      return { heading: section.textContent, inView: top > -2 && top < innerHeight / 2 };
    }, hash);
    await popup.close();
    return { hash, ...shown };
  };
  const button = () => page.click('#maintabset a[href*="openHelp"]');
  const expected = {
    Tables: ['designer-tables', 'The Tables tab'], Layout: ['designer-layout', 'The Layout tab'],
    Fields: ['designer-fields', 'The Fields tab'], Graphs: ['designer-graphs', 'The Graphs tab'],
  };
  for (const [caption, [hash, heading]] of Object.entries(expected)) {
    await tab(caption);
    assert.deepEqual(await helpAt(button), { hash, heading, inView: true }, caption);
  }
  await click('a[title="Manage report settings"]');
  assert.deepEqual(await helpAt(button), { hash: 'designer-settings', heading: 'Report settings', inView: true });
  await click('a[title="Save to new report"]');
  assert.deepEqual(await helpAt(() => page.click('#menutoolbar a[title="Help"]')),
    { hash: 'designer-saveas', heading: 'Saving under a name', inView: true });
  await shot('keys-save-as');
  // Return in the name box saves, as the page's Save does.
  await page.fill('#reportfilename', 'Typed Name');
  await key('Enter');
  assert.equal(await page.title(), 'Report Master List');
  assert.match(await page.textContent('#reportlist'), /Typed Name/);
  assert.deepEqual(session.errors, []);
});

test('Undo asks before it drops the editor\'s unsaved text or a graph\'s unsaved changes', async () => {
  await page.goto(`${server.url}?createreport=t`);
  await click('#databasetable a:text-is("orv_design")');
  await page.selectOption('#indexselector', 'parts');
  await click('a[title="Add Table"]');
  const asked = [];
  let answer = false;
  const onDialog = async (dialog) => {
    asked.push(dialog.message());
    await (answer ? dialog.accept() : dialog.dismiss());
  };
  page.on('dialog', onDialog);
  try {
    // The formula editor: typed text is not saved yet.
    await tab('Fields');
    const formulas = await page.textContent('.formulatabsetouter li.selected');
    await page.fill('#formulanameedit', 'Net');
    await follow(() => page.press('#formulanameedit', 'Enter'));
    await page.keyboard.type('{parts.price}');
    await noFocus();
    // The button's script runs after the click returns: wait for its question.
    const sentOnButton = await requestsDuring(async () => {
      await page.click('#undobutton');
      for (let i = 0; i < 100 && asked.length === 0; i++) await page.waitForTimeout(20);
    });
    assert.deepEqual(sentOnButton, [], 'declined: nothing sent');
    assert.equal(asked.length, 1);
    assert.match(asked[0], /^The text in the editor is not saved\.\nUndo anyway\?/);
    assert.equal(await page.inputValue('#formulaeditor'), '{parts.price}', 'the text stays');
    answer = true;
    await click('#undobutton');
    assert.equal(asked.length, 2);
    assert.equal(await page.textContent('.formulatabsetouter li.selected'), formulas);

    // A graph: a changed type carried to another property tab is not saved yet.
    answer = false;
    await tab('Graphs');
    await page.fill('#graphnameedit', 'Costs');
    await click('a[title="Create graph"]');
    await noFocus();
    await key('Control+z');  // nothing changed yet: no question
    assert.equal(asked.length, 2);
    await noFocus();
    await key('Control+y');
    await page.selectOption('#graphselector', 'Costs');
    await click('a[title="Edit Graph"]');
    await page.click('a[title="Bar Chart"]');
    // The link's script runs a moment after the click: the tab posts what it chose.
    await eventually(() => field('graphtype'), 'bar');
    await click('.graphtabsetouter a:text-is("Titles")');
    assert.equal(await field('graphtype'), 'bar');
    await noFocus();
    assert.deepEqual(await requestsDuring(() => page.keyboard.press('Control+z')), []);
    assert.equal(asked.length, 3);
    assert.match(asked[2], /^The graph's changes are not saved\.\nUndo anyway\?/);
    assert.equal(await field('graphtype'), 'bar');
    // Saved, the changes are no longer pending: Undo steps without asking.
    await click('a[title="Save Graph"]');
    await noFocus();
    await key('Control+z');
    assert.equal(asked.length, 3);
  } finally {
    page.off('dialog', onDialog);
  }
});
