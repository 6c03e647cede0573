// The colour selector (colours.js) handing its colour back to the designer's
// layout page (colourPopUp of toolbar.js): in a pop-up window, and in a dialog
// on the page when the browser blocks pop-ups.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { designerPages, settled } from './designer-harness.mjs';
import { collectProblems } from './harness.mjs';

const pages = designerPages();
const openLayout = () => pages.open('layout.html');

const field = (page, name) => page.inputValue(`[name="${name}"]`);
const allOf = (page, name) => page.evaluate((n) => [...document.getElementsByName(n)].map((e) => e.value), name);

// Blocks pop-up windows the way browsers do: window.open gives null.
const blockPopups = (page) => page.evaluate(() => { window.open = () => null; });

describe('colour selector', () => {
  // (The palette, the preview under the pointer, a font colour picked in the
  // pop-up, the report's colours offered again and a band colour typed into
  // the dialog are tested on the real pages, designer-layout-page.test.mjs.)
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

  test('a background colour picked in the pop-up colours every selected item and only them', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await page.click('#bodyfield1');
    await page.click('#bodyfield2', { modifiers: ['Shift'] });
    const [popup] = await Promise.all([page.waitForEvent('popup'), page.evaluate("colourPopUp('background')")]);
    await popup.waitForLoadState();
    const url = new URL(popup.url());
    assert.deepEqual([url.searchParams.get('pickcolour'), url.searchParams.get('group'), url.searchParams.get('csrftoken')],
      ['t', 'background', await page.inputValue('input[name="csrftoken"]')]);
    await Promise.all([popup.waitForEvent('close'), popup.click('#colourtableouter a[title="CCFFCC"]')]);
    const read = () => Promise.all([field(page, 'bodyfield1colour'), field(page, 'bodyfield2colour')]);
    assert.deepEqual(await settled(page, read, ['CCFFCC', 'CCFFCC']), ['CCFFCC', 'CCFFCC']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('bodyfield2')).backgroundColor),
      'rgb(204, 255, 204)');
    assert.equal(await field(page, 'bodyformula1colour'), '', 'items not selected keep theirs');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('with pop-ups blocked the dialog closes without a change on Cancel and Escape', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await blockPopups(page);
    const frame = page.frameLocator('#designerdialog iframe');
    for (const close of ['Cancel', 'Escape']) {
      await page.click('#groupcolour');
      await page.waitForSelector('#designerdialog[open]');
      await frame.locator('#colourtableouter a[title="FFCC00"]').hover();
      if (close === 'Cancel') await frame.locator('#colourbuttons a[title="Cancel"]').click();
      else await page.keyboard.press('Escape');
      await page.waitForSelector('#designerdialog', { state: 'hidden' });
      assert.deepEqual(await allOf(page, 'bodycolour'), ['fff', 'fff'], close);
    }
    // A colour picked then sets both copies of the band's colour field and the button.
    await page.click('#groupcolour');
    await page.waitForSelector('#designerdialog[open]');
    await frame.locator('#colourtableouter a[title="336699"]').click();
    await page.waitForSelector('#designerdialog', { state: 'hidden' });
    assert.deepEqual(await allOf(page, 'bodycolour'), ['336699', '336699']);
    assert.equal(await page.evaluate(() => document.getElementById('groupcolour').style.backgroundColor),
      'rgb(51, 102, 153)');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
