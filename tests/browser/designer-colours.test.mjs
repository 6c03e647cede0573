// The colour selector (colours.js) handing its colour back to the designer's
// layout page (colourPopUp of toolbar.js): in a pop-up window, and in a dialog
// on the page when the browser blocks pop-ups.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { designerPages, watchProblems, settled } from './designer-harness.mjs';

const pages = designerPages();
const openLayout = () => pages.open('layout.html');

const field = (page, name) => page.inputValue(`[name="${name}"]`);
const allOf = (page, name) => page.evaluate((n) => [...document.getElementsByName(n)].map((e) => e.value), name);

// Blocks pop-up windows the way browsers do: window.open gives null.
const blockPopups = (page) => page.evaluate(() => { window.open = () => null; });

describe('colour selector', () => {
  test('the selector page shows the colour under the pointer and refuses a wrong one', { timeout: 30000 }, async () => {
    const page = await pages.browser.newPage();
    const problems = watchProblems(page);
    await page.goto(`${pages.server.url}?pickcolour=t&group=font`);
    assert.equal(await page.title(), 'Colour Selector');
    assert.equal(await page.locator('#colourtableouter td.colourtype').count(), 216);
    await page.hover('#colourtableouter a[title="3366CC"]');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('colourpreview')).backgroundColor),
      'rgb(51, 102, 204)');
    await page.fill('#usercolour', 'zz12');
    await page.press('#usercolour', 'Enter');
    assert.match(await page.getAttribute('#usercolour', 'class'), /invalidcolour/);
    assert.ok(page.url().includes('pickcolour'), 'the form was not posted');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a colour picked in the pop-up becomes the selected items\' font or background colour', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await page.click('#bodyfield1');
    await page.click('#bodyfield2', { modifiers: ['Shift'] });
    const cases = [
      ['#colourfont', 'font', '#colourtableouter a[title="FF0000"]', 'fontcolour', 'FF0000', 'color', 'rgb(255, 0, 0)'],
      ['#colourfont', 'font', '#existingcolourlist a[title="ff0000"]', 'fontcolour', 'ff0000', 'color', 'rgb(255, 0, 0)'],
      ['colourPopUp(\'background\')', 'background', '#colourtableouter a[title="CCFFCC"]', 'colour', 'CCFFCC',
        'backgroundColor', 'rgb(204, 255, 204)'],
    ];
    for (const [opener, group, cell, property, value, style, css] of cases) {
      const [popup] = await Promise.all([
        page.waitForEvent('popup'),
        opener.startsWith('#') ? page.click(opener) : page.evaluate(opener),
      ]);
      await popup.waitForLoadState();
      const url = new URL(popup.url());
      assert.deepEqual([url.searchParams.get('pickcolour'), url.searchParams.get('group'), url.searchParams.get('csrftoken')],
        ['t', group, 'fixture-token']);
      await Promise.all([popup.waitForEvent('close'), popup.click(cell)]);
      const read = () => Promise.all([field(page, `bodyfield1${property}`), field(page, `bodyfield2${property}`)]);
      assert.deepEqual(await settled(page, read, [value, value]), [value, value], cell);
      assert.equal(await page.evaluate((s) => getComputedStyle(document.getElementById('bodyfield2'))[s], style), css);
    }
    assert.equal(await field(page, 'bodyformula1fontcolour'), '', 'items not selected keep theirs');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('with pop-ups blocked the selector opens in a dialog and sets the section colour', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await blockPopups(page);
    await page.click('#groupcolour');
    await page.waitForSelector('#designerdialog[open]');
    const frame = page.frameLocator('#designerdialog iframe');
    // Cancel closes without a change.
    await frame.locator('#colourbuttons a[title="Cancel"]').click();
    await page.waitForSelector('#designerdialog', { state: 'hidden' });
    assert.deepEqual(await allOf(page, 'bodycolour'), ['fff', 'fff']);
    // A typed colour: both copies of the section's colour field get it.
    await page.click('#groupcolour');
    await page.waitForSelector('#designerdialog[open]');
    await frame.locator('#usercolour').fill('336699');
    await frame.locator('#usercolour').press('Enter');
    await page.waitForSelector('#designerdialog', { state: 'hidden' });
    assert.deepEqual(await allOf(page, 'bodycolour'), ['336699', '336699']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('body')).backgroundColor),
      'rgb(51, 102, 153)');
    assert.equal(await page.evaluate(() => document.getElementById('groupcolour').style.backgroundColor),
      'rgb(51, 102, 153)');
    // Escape in the dialog closes it too.
    await page.click('#groupcolour');
    await page.waitForSelector('#designerdialog[open]');
    await frame.locator('#colourtableouter a[title="FFCC00"]').hover();
    await page.keyboard.press('Escape');
    await page.waitForSelector('#designerdialog', { state: 'hidden' });
    assert.deepEqual(await allOf(page, 'bodycolour'), ['336699', '336699']);
    // The page posts the new colour.
    const [request] = await Promise.all([page.waitForRequest((r) => r.method() === 'POST'), page.click('#savebutton')]);
    await page.waitForURL(pages.server.url);
    assert.equal(new URLSearchParams(request.postData()).get('bodycolour'), '336699');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
