// The display format set on the Layout tab, as the real server answers it:
// a copy of the sample Sales By Country is opened from the list, its sum is
// chosen and given two decimals and a currency on the style toolbar's Format
// tab, and Report Preview shows every sum that way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { designerSession, eventually, sourceDir } from './harness.mjs';

let server;
let page;
const session = designerSession({ ready: (s) => ({ server, page } = s) });
const shots = process.env.ORVANDEL_SCREENSHOTS || '';
const shot = async (name) => {
  if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
};

async function follow(action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

// The id of the first summary item of the layout whose kind is a sum.
const sumItem = () => page.evaluate(() => [...document.querySelectorAll('.structuredatasummary')]
  .find((item) => document.querySelector(`[name="${item.id}"]`)?.value === 'sum')?.id);

test('two decimals and a currency set on a sum show in the preview', async () => {
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'SalesByCountry.xml'),
    path.join(server.home, 'reports', 'Sales Copy.xml'));
  await page.goto(server.url);
  await follow(() => page.click('a[href*="Sales%20Copy.xml&reportoption=edit"]'));
  await follow(() => page.click('#maintablist a:text("Layout")'));
  const id = await sumItem();
  assert.ok(id, 'the sample has a sum');
  await page.click(`#${id}`);
  await follow(() => page.click('#styletabset a:text("Format")'));
  // The chosen item stays chosen across the tab's post, and shows no format yet.
  await eventually(() => page.evaluate((i) => document.getElementById(i).classList.contains('selecteditem'), id),
    true, 'still selected');
  assert.equal(await page.inputValue('#displayformatbox [data-part="decimals"]'), '');
  await page.selectOption('#displayformatbox [data-part="decimals"]', '2');
  await page.fill('#displayformatbox [data-part="currency"]', '$');
  await page.click('a[title="Set Display Format"]');
  await eventually(() => page.inputValue(`[name="${id}displayformat"]`), 'decimals=2&currency=%24',
    'the item carries the format');
  // Posted with the page and drawn again by the server, the chosen item shows
  // its stored format in the controls.
  await follow(() => page.click('#styletabset a:text("Font")'));
  await follow(() => page.click('#styletabset a:text("Format")'));
  await eventually(() => Promise.all(['decimals', 'currency']
    .map((part) => page.inputValue(`#displayformatbox [data-part="${part}"]`))), ['2', '$'],
  'the stored format in the controls');
  await shot('format-tab');

  await follow(() => page.click('#programtoolbar a[title="View report preview"]'));
  await page.waitForSelector('#reportstatus');
  const shown = await page.evaluate((i) => [...document.querySelectorAll(`span.${i}`)].map((s) => s.textContent), id);
  assert.ok(shown.length > 1, `a sum per group: ${shown}`);
  for (const text of shown) assert.match(text, /^\$-?\d+\.\d\d$/, text);
  await shot('format-preview');

  assert.deepEqual(session.errors, []);
});
