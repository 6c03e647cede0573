// The server's colour selector page (colours.js), and the designer's layout
// page choosing colours in the chooser on the page (colourchooser.js), with
// no window of its own.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { designerPages, settled } from './designer-harness.mjs';
import { collectProblems, eventually } from './harness.mjs';

const pages = designerPages();
const openLayout = () => pages.open('layout.html');

const field = (page, name) => page.inputValue(`[name="${name}"]`);
const allOf = (page, name) => page.evaluate((n) => [...document.getElementsByName(n)].map((e) => e.value), name);

describe('colour selector', () => {
  // (The palette, the preview under the pointer, a font colour picked, the
  // report's colours offered again and a band colour typed in are tested on
  // the real pages, designer-layout-page.test.mjs.)
  test('the selector refuses a colour that is no colour and posts nothing', { timeout: 30000 }, async () => {
    const page = await pages.browser.newPage();
    const problems = collectProblems(page);
    await page.goto(`${pages.server.url}?pickcolour=t&group=font`);
    await page.fill('#usercolour', 'zz12');
    await page.press('#usercolour', 'Enter');
    assert.match(await page.getAttribute('#usercolour', 'class'), /invalidcolour/);
    assert.ok(page.url().includes('pickcolour'), 'the form was not posted');
    await page.fill('#usercolour', '#0f0');
    assert.doesNotMatch(await page.getAttribute('#usercolour', 'class'), /invalidcolour/);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('colourpreview')).backgroundColor),
      'rgb(0, 255, 0)');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a background colour picked in the chooser colours every selected item and only them', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    const popups = [];
    page.on('popup', (p) => popups.push(p.url()));
    await page.click('#bodyfield1');
    await page.click('#bodyfield2', { modifiers: ['Shift'] });
    await page.evaluate("colourPopUp('background')");
    await page.waitForSelector('#colourchooser');
    await page.click('#colourchooser .chooserpalette button[title="CCFFCC"]');
    await page.waitForSelector('#colourchooser', { state: 'detached' });
    const read = () => Promise.all([field(page, 'bodyfield1colour'), field(page, 'bodyfield2colour')]);
    assert.deepEqual(await settled(page, read, ['CCFFCC', 'CCFFCC']), ['CCFFCC', 'CCFFCC']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('bodyfield2')).backgroundColor),
      'rgb(204, 255, 204)');
    assert.equal(await field(page, 'bodyformula1colour'), '', 'items not selected keep theirs');
    assert.deepEqual(popups, [], 'no window opened');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the chooser closes without a change on Cancel, Escape and a click elsewhere', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    for (const close of ['Cancel', 'Escape', 'elsewhere', 'invalid']) {
      await page.click('#groupcolour');
      await page.waitForSelector('#colourchooser');
      await page.hover('#colourchooser .chooserpalette button[title="FFCC00"]');
      if (close === 'Cancel') await page.click('#colourchooser button.choosercancel');
      else if (close === 'Escape') await page.keyboard.press('Escape');
      else if (close === 'elsewhere') await page.mouse.click(5, 5);
      else {
        // A text that is no colour is refused and posts nothing.
        await page.fill('#chooserhex', 'zz12');
        await page.press('#chooserhex', 'Enter');
        await eventually(() => page.getAttribute('#chooserhex', 'class'), 'invalidcolour');
        await page.keyboard.press('Escape');
      }
      await page.waitForSelector('#colourchooser', { state: 'detached' });
      assert.deepEqual(await allOf(page, 'bodycolour'), ['fff', 'fff'], close);
    }
    // A colour picked then sets both copies of the band's colour field and the button.
    await page.click('#groupcolour');
    await page.waitForSelector('#colourchooser');
    await page.click('#colourchooser .chooserpalette button[title="336699"]');
    await page.waitForSelector('#colourchooser', { state: 'detached' });
    assert.deepEqual(await allOf(page, 'bodycolour'), ['336699', '336699']);
    assert.equal(await page.evaluate(() => document.getElementById('groupcolour').style.backgroundColor),
      'rgb(51, 102, 153)');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
