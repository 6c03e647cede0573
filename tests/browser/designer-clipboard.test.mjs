// The Layout tab's clipboard and context menu, as a user works with them:
// a styled field copied with Ctrl+C and pasted with Ctrl+V into another band
// keeps its size and style; Ctrl+D duplicates beside the original; the
// context menu cuts and pastes at the point clicked; a copy made in one
// report pastes into another opened in the same browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { answered, designerSession, eventually, sourceDir, workingCopyOf } from './harness.mjs';

let server;
let page;
const session = designerSession({ width: 1280, height: 800, ready: (s) => ({ server, page } = s) });
const follow = (action) => answered(page, action);

// The items shown in a band: text, the band's own x and y, size, bold.
const bandItems = (band) => page.evaluate((id) => [...document.getElementById(id).querySelectorAll('.layoutitem')]
  .filter((item) => item.offsetParent !== null)
  .map((item) => {
    const value = (p) => document.querySelector(`[name="${item.id}${p}"]`)?.value;
    return { id: item.id, text: item.textContent.trim(), x: Number(value('x')) - 30, y: Number(value('y')),
      width: Number(value('width')), bold: value('bold') };
  }), band);

async function open(report) {
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', `${report}.xml`),
    path.join(server.home, 'reports', `${report}.xml`));
  await page.goto(server.url);
  await follow(() => page.click(`tr:has(a:text-is("${report}")) a[title="Edit Report"]`));
  await follow(() => page.click('#maintablist a:text-is("Layout")'));
}

// Waits until a band shows count items, once the requests are done.
async function bandHas(band, count) {
  await eventually(async () => (await bandItems(band)).length, count, band);
  await eventually(() => page.evaluate(() => document.documentElement.classList.contains('designersaving')), false);
}

test('copied with Ctrl+C, pasted with Ctrl+V in another band, duplicated with Ctrl+D', async () => {
  await open('Customers');
  await page.click('#bodyfield1');
  await page.getByLabel('Bold').check();
  await page.locator('#bodyfield1').focus();
  const footer = (await bandItems('footer')).length;
  await page.keyboard.press('Control+c');
  // Into the footer: chosen by selecting an item there, then Ctrl+V.
  await page.click('#footerlabel1');
  await page.keyboard.press('Control+v');
  await bandHas('footer', footer + 1);
  const pasted = (await bandItems('footer')).find((i) => i.text === 'customers.name');
  assert.ok(pasted, JSON.stringify(await bandItems('footer')));
  assert.equal(pasted.width, 180, 'its size');
  assert.equal(pasted.bold, 'true', 'its style');
  // The pasted item is the one selected: Ctrl+D puts a copy beside it.
  await page.keyboard.press('Control+d');
  await bandHas('footer', footer + 2);
  const copies = (await bandItems('footer')).filter((i) => i.text === 'customers.name');
  assert.equal(copies.length, 2);
  assert.deepEqual([copies[1].x - copies[0].x, copies[1].y - copies[0].y], [10, 10]);
  await follow(() => page.click('#savebutton'));
  const footerText = /<footer>([\s\S]*?)<\/footer>/.exec(workingCopyOf(server.home))[1];
  assert.equal((footerText.match(/<name>name<\/name>/g) || []).length, 2);
  assert.deepEqual(session.errors, []);
});

test('the context menu cuts, and pastes at the point clicked', async () => {
  const label = (await bandItems('header')).find((i) => i.text === 'City');
  await page.click(`#${label.id}`, { button: 'right' });
  await eventually(() => page.locator('#layoutmenu [role="menuitem"]').first().textContent(), 'CutCtrl+X');
  await page.getByRole('menuitem', { name: /^Cut/ }).click();
  await eventually(async () => (await bandItems('header')).some((i) => i.text === 'City'), false);
  // Right-click on the empty body, Paste: the label lands there.
  const body = await page.locator('#body').boundingBox();
  await page.mouse.click(body.x + 600, body.y + body.height - 4, { button: 'right' });
  await page.getByRole('menuitem', { name: /^Paste/ }).click();
  await bandHas('body', 5);
  const city = (await bandItems('body')).find((i) => i.text === 'City');
  assert.ok(city && Math.abs(city.x - 599) <= 1, JSON.stringify(city));
  // Escape closes the menu from the keyboard.
  await page.click(`#${city.id}`);
  await page.keyboard.press('Shift+F10');
  await eventually(() => page.locator('#layoutmenu').count(), 1);
  await page.keyboard.press('Escape');
  await eventually(() => page.locator('#layoutmenu').count(), 0);
  assert.deepEqual(session.errors, []);
});

test('a copy made in one report pastes into another', async () => {
  await page.click('#bodyfield2');
  await page.keyboard.press('Control+c');
  await follow(() => page.click('a[title="Update Published Report"]'));
  await open('OrderRegister');
  const count = (await bandItems('body')).length;
  await page.click('#bodyfield1');
  await page.keyboard.press('Control+v');
  await bandHas('body', count + 1);
  assert.ok((await bandItems('body')).some((i) => i.text === 'customers.city'));
  assert.deepEqual(session.errors, []);
});
