// The Layout tab's property panel, as a user works with it: the selected
// item's place and size typed in the report's unit and snapped to the grid,
// a style set on every selected item at once, the text colour typed as hex,
// what the panel set saved with the report; an item whose text does not fit
// its box is marked, and no longer once it is made wide enough.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { answered, designerSession, eventually, sourceDir, workingCopyOf } from './harness.mjs';

let server;
let page;
const session = designerSession({ width: 1280, height: 800, ready: (s) => ({ server, page } = s) });

const follow = (action) => answered(page, action);
const field = (name) => page.inputValue(`[name="${name}"]`);
const fields = (names) => Promise.all(names.map(field));

async function typeInto(label, value) {
  const box = page.getByLabel(label, { exact: true });
  await box.fill(String(value));
  await box.press('Enter');
}

test('place, size and style typed in the panel apply to the selection and are saved', async () => {
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'),
    path.join(server.home, 'reports', 'Customers.xml'));
  await page.goto(server.url);
  await follow(() => page.click('tr:has(a:text-is("Customers")) a[title="Edit Report"]'));
  await follow(() => page.click('#maintablist a:text-is("Layout")'));
  await eventually(() => page.textContent('#propertywhat'), 'Select an item to see its properties.');

  await page.click('#bodyfield1');
  await eventually(() => page.textContent('#propertywhat'), 'Data field customers.name');
  assert.equal(await page.textContent('#propertyunit'), 'Place and size (mm)');
  // 21 mm is 79.4 pixels: on the 20 pixel grid, 80 (the page's x is 30 more).
  await typeInto('X', 21);
  await eventually(() => field('bodyfield1x'), '110');
  await eventually(() => page.inputValue('#propx'), '21.2');
  await typeInto('Width', 40);
  await eventually(() => field('bodyfield1width'), String(Math.round(Math.round(40 * 96 / 25.4) / 20) * 20));

  // Two items selected: a change applies to both.
  await page.click('#bodyfield2', { modifiers: ['Shift'] });
  await eventually(() => page.textContent('#propertywhat'), '2 items selected; shown: Data field customers.city');
  await page.getByLabel('Bold').check();
  await eventually(() => fields(['bodyfield1bold', 'bodyfield2bold']), ['true', 'true']);
  await typeInto('Text colour as hexadecimal digits', 'c03');
  await eventually(() => fields(['bodyfield1fontcolour', 'bodyfield2fontcolour']), ['c03', 'c03']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('bodyfield2')).color), 'rgb(204, 0, 51)');
  await page.getByLabel('Alignment').selectOption('right');
  await eventually(() => fields(['bodyfield1textalign', 'bodyfield2textalign']), ['right', 'right']);
  // The report's colours are offered in the panel: one click gives another item the same.
  await page.click('#bodyfield3');
  await page.getByRole('group', { name: 'Text colour: the report\'s colours' }).getByRole('button', { name: '#c03' }).click();
  await eventually(() => field('bodyfield3fontcolour'), 'c03');
  await page.click('#bodyfield1');
  await page.click('#bodyfield2', { modifiers: ['Shift'] });
  // A colour that is not one is not taken.
  await typeInto('Background as hexadecimal digits', 'zz');
  assert.equal(await page.evaluate(() => document.getElementById('propcolourhex').classList.contains('invalidcolour')), true);
  assert.deepEqual(await fields(['bodyfield1colour', 'bodyfield2colour']), ['', '']);

  await follow(() => page.click('#savebutton'));
  const text = workingCopyOf(server.home);
  const body = /<body>([\s\S]*?)<\/body>/.exec(text)[1];
  const first = /<datafield>([\s\S]*?)<\/datafield>/.exec(body)[1];
  assert.match(first, /<x-pos>80<\/x-pos>/);
  assert.match(first, /<fontcolour>c03<\/fontcolour>/);
  assert.match(first, /<textalign>right<\/textalign>/);
  assert.deepEqual(session.errors, []);
});

test('an item whose text does not fit its box is marked until it fits', async () => {
  const item = page.locator('#footerspecial1');
  await eventually(() => item.evaluate((e) => e.classList.contains('textoverflow')), true);
  await item.click();
  await typeInto('Width', 60);
  await eventually(() => item.evaluate((e) => e.classList.contains('textoverflow')), false);
  assert.deepEqual(session.errors, []);
});
