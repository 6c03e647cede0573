// Fields dragged from the Layout tab's field list onto the bands: the item
// is made where it is dropped (snapped to the grid), a field dropped into
// the body brings its heading into the header above, beside what is there;
// a special goes to the footer; items added with the toolbar wait side by
// side in the drop box, and the toolbar's list keeps its choice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { answered, designerSession, eventually, sourceDir, workingCopyOf } from './harness.mjs';

let server;
let page;
const session = designerSession({ width: 1280, height: 800, ready: (s) => ({ server, page } = s) });
const follow = (action) => answered(page, action);

// The items shown in a band: id, text, the band's own x and y, size.
const bandItems = (band) => page.evaluate((id) => [...document.getElementById(id).querySelectorAll('.layoutitem')]
  .filter((item) => item.offsetParent !== null)
  .map((item) => ({
    id: item.id, text: item.textContent.trim(),
    x: Number(document.querySelector(`[name="${item.id}x"]`).value) - 30,
    y: Number(document.querySelector(`[name="${item.id}y"]`).value),
    width: item.offsetWidth, height: item.offsetHeight,
  })), band);

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

async function dropEntry(caption, band, x, y) {
  const count = (await bandItems(band)).length;
  await follow(() => page.locator('#fieldlist li', { hasText: new RegExp(`^${caption}$`) })
    .dragTo(page.locator(`#${band}`), { targetPosition: { x, y } }));
  await eventually(async () => (await bandItems(band)).length, count + 1, `${caption} in ${band}`);
  // A field dropped in the body brings its heading with a second request: both done.
  await eventually(() => page.evaluate(() => document.documentElement.classList.contains('designersaving')), false);
}

test('a field dragged onto the body is made there and brings its heading into the header', async () => {
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'),
    path.join(server.home, 'reports', 'Customers.xml'));
  await page.goto(server.url);
  await follow(() => page.click('tr:has(a:text-is("Customers")) a[title="Edit Report"]'));
  await follow(() => page.click('#maintablist a:text-is("Layout")'));
  const headerBefore = await bandItems('header');

  await dropEntry('phone', 'body', 505, 3);
  await eventually(async () => (await bandItems('body')).some((i) => i.text === 'customers.phone'), true);
  const phone = (await bandItems('body')).find((i) => i.text === 'customers.phone');
  assert.ok(phone, 'the field is in the body');
  assert.deepEqual([phone.x, phone.y], [500, 0], 'where it was dropped, on the 20 pixel grid');
  await eventually(async () => (await bandItems('header')).length, headerBefore.length + 1, 'the heading came along');
  const heading = (await bandItems('header')).find((i) => i.text === 'Phone');
  assert.ok(heading, 'the heading is named for the field');
  assert.equal(heading.x, phone.x, 'above its column');
  for (const other of headerBefore) assert.ok(!overlap(heading, other), `beside ${other.text}`);

  await dropEntry('Page # of #', 'footer', 402, 2);
  assert.ok((await bandItems('footer')).some((i) => i.x === 400 && i.text === 'Page 1 of 3'), JSON.stringify(await bandItems('footer')));

  await follow(() => page.click('#savebutton'));
  const text = workingCopyOf(server.home);
  assert.match(/<body>[\s\S]*<\/body>/.exec(text)[0], /<name>phone<\/name>/);
  assert.match(text, /<usertext>Phone<\/usertext>|>Phone</);
  assert.deepEqual(session.errors, []);
});

test('items added with the toolbar wait side by side; the toolbar keeps its choice', async () => {
  await page.selectOption('#fieldselect', 'customers.city');
  await follow(() => page.click('#adddata'));
  await eventually(() => page.inputValue('#fieldselect'), 'customers.city');
  await follow(() => page.click('#adddata'));
  const waiting = (await bandItems('header')).filter((i) => i.y === -45);
  assert.equal(waiting.length, 2, JSON.stringify(waiting));
  assert.ok(!overlap(waiting[0], waiting[1]), 'not on top of each other');
  assert.equal(await page.inputValue('#fieldselect'), 'customers.city');
  assert.deepEqual(session.errors, []);
});
