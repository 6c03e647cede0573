// The report preview's page counter (preview.js) and the parameters page's
// calendar (scw.js): first on the pages the server writes, served on their
// own (fixture-pages.mjs), then against the real server with the sample
// reports.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { eventually, launchBrowser, previewPageCount, signIn, sourceDir, startServer, testDbSettings } from './harness.mjs';
import { startFixtureServer } from './designer-harness.mjs';
import { writeFixturePages } from './fixture-pages.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// The visible page of the preview: the id of the one page element shown.
async function visiblePage(page) {
  return page.evaluate(() => {
    const shown = [];
    for (let i = 1; document.getElementById(`page${i}`); i++) {
      const el = document.getElementById(`page${i}`);
      if (getComputedStyle(el).display !== 'none') shown.push(el.id);
    }
    return shown.join(',');
  });
}

// Waits until the preview shows that page: the toolbar's links run their
// script after the click has returned.
async function expectPage(page, shown, message) {
  try {
    await page.waitForFunction(
      (id) => getComputedStyle(document.getElementById(id)).display !== 'none', shown,
      { timeout: 2000 });
  } catch { /* the assertion below says what is shown */ }
  assert.equal(await visiblePage(page), shown, message);
}

// Opens the calendar of the nth date field and waits for it.
async function openCalendar(page, nth) {
  await page.click(`a.calbutton >> nth=${nth}`);
  await page.waitForSelector('#scwcalendar');
}

describe('preview and parameters pages on their own', () => {
  // The pages as the server writes them (fixture-pages.mjs), served on their own.
  let folder;
  let fixtures;
  let page;
  let datesPage;

  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), 'orvandel-pages-'));
    await writeFixturePages(folder);
    fixtures = await startFixtureServer(folder);
    const errors = [];
    page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${fixtures.url}preview.html`);
    datesPage = await browser.newPage();
    datesPage.on('pageerror', (e) => errors.push(e.message));
    await datesPage.goto(`${fixtures.url}parameters.html`);
    assert.deepEqual(errors, []);
  }, { timeout: 60000 });

  after(async () => {
    await page?.close();
    await datesPage?.close();
    await fixtures?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });
  test('the counter and its links move between the pages', async () => {
    assert.equal(await visiblePage(page), 'page1');
    const steps = [
      ['a[title="Next Page"]', 'page2', '2'],
      ['a[title="Next Page"]', 'page3', '3'],
      ['a[title="Next Page"]', 'page3', '3'], // stays on the last page
      ['a[title="Previous Page"]', 'page2', '2'],
      ['a[title="First Page"]', 'page1', '1'],
      ['a[title="Previous Page"]', 'page1', '1'], // stays on the first page
      ['a[title="Last Page"]', 'page3', '3'],
    ];
    for (const [link, shown, number] of steps) {
      await page.click(link);
      await expectPage(page, shown, `after ${link}`);
      assert.equal(await page.inputValue('#pagenumberedit'), number, `field after ${link}`);
    }
  });

  test('a page number and Enter show that page without posting the form', async () => {
    const cases = [['2', 'page2', '2'], ['9', 'page3', '3'], ['x', 'page3', '3'], ['1', 'page1', '1']];
    for (const [typed, shown, number] of cases) {
      await page.fill('#pagenumberedit', typed);
      await page.press('#pagenumberedit', 'Enter');
      await eventually(() => visiblePage(page), shown, `typed ${typed}`);
      assert.equal(await page.inputValue('#pagenumberedit'), number, `field after ${typed}`);
    }
    assert.ok(page.url().endsWith('/preview.html'), 'the form was not posted');
  });

  test('the arrow keys turn the pages unless a field has the focus', async () => {
    // A "javascript:" link runs after the click returns: wait for a page
    // change it alone causes, so it cannot land after the key presses.
    await page.click('a[title="Last Page"]');
    await expectPage(page, 'page3');
    await page.click('a[title="First Page"]');
    await expectPage(page, 'page1');
    // The body cannot take the focus itself; leave no field focused.
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.keyboard.press('ArrowRight');
    await eventually(() => visiblePage(page), 'page2');
    await page.keyboard.press('ArrowLeft');
    await eventually(() => visiblePage(page), 'page1');
    await page.focus('#pagenumberedit');
    await page.keyboard.press('ArrowRight');
    await eventually(() => visiblePage(page), 'page1');
  });

  test('the calendar opens on the field\'s month and writes the chosen day', async () => {
    await openCalendar(datesPage, 0);
    const title = await datesPage.textContent('#scwcalendar .scwtitle');
    assert.equal(title, 'February 2024');
    assert.equal(await datesPage.getAttribute('#scwcalendar td.scwselected button', 'data-date'),
      '29/02/2024');
    await datesPage.click('#scwcalendar button[data-date="14/02/2024"]');
    await eventually(() => datesPage.locator('#scwcalendar').count(), 0, 'closed after choosing');
    // The time after the date is kept.
    assert.equal(await datesPage.inputValue('input[name="Param0"]'), '14/02/2024 10:30');
  });

  test('the calendar works from the keyboard', async () => {
    await datesPage.fill('input[name="Param1"]', '31/01/2025');
    await openCalendar(datesPage, 1);
    // The focused day is the field's date; a week on, then a month on.
    await datesPage.keyboard.press('ArrowDown');
    await eventually(() => datesPage.textContent('#scwcalendar .scwtitle'), 'February 2025');
    await datesPage.keyboard.press('PageDown');
    await datesPage.keyboard.press('ArrowLeft');
    await datesPage.keyboard.press('Enter');
    await eventually(() => datesPage.inputValue('input[name="Param1"]'), '06/03/2025');
    // Escape closes without writing.
    await openCalendar(datesPage, 1);
    await datesPage.keyboard.press('ArrowRight');
    await datesPage.keyboard.press('Escape');
    await eventually(() => datesPage.locator('#scwcalendar').count(), 0);
    assert.equal(await datesPage.inputValue('input[name="Param1"]'), '06/03/2025');
  });

  test('an empty field opens on today and a click outside closes', async () => {
    await datesPage.fill('input[name="Param1"]', '');
    await openCalendar(datesPage, 1);
    const now = new Date();
    const months = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
      'September', 'October', 'November', 'December'];
    assert.equal(await datesPage.textContent('#scwcalendar .scwtitle'),
      `${months[now.getMonth()]} ${now.getFullYear()}`);
    assert.equal(await datesPage.locator('#scwcalendar td.scwtoday').count(), 1);
    await datesPage.mouse.click(5, 5);
    assert.equal(await datesPage.locator('#scwcalendar').count(), 0);
    assert.equal(await datesPage.inputValue('input[name="Param1"]'), '');
  });
});

// The sample report of the customers, changed by edit (its text, CR LF lines).
function customersReport(edit) {
  const text = readFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'),
    'latin1');
  return edit(text);
}

// A date parameter "since", shown in the body so that the report uses it.
function withDateParameter(text) {
  const definition = '  <parameters>\r\n    <parameter>\r\n      <parametername>since</parametername>\r\n' +
    '      <parametertext>Customers since</parametertext>\r\n' +
    '      <parametertype>date</parametertype>\r\n      <parameterlookup></parameterlookup>\r\n' +
    '    </parameter>\r\n';
  const item = '    <parameter>\r\n      <name>since</name>\r\n      <position>\r\n' +
    '      <x-pos>700</x-pos>\r\n      <y-pos>0</y-pos>\r\n      <width>90</width>\r\n' +
    '      <height>18</height>\r\n      </position>\r\n    </parameter>\r\n';
  return text.replace('  <parameters>\r\n', definition)
    .replace('    </fields>\r\n  </body>', `${item}    </fields>\r\n  </body>`);
}

// The date parameter and a text parameter "who" beside it: with two fields a
// form no longer submits on Enter unless it has a default button.
function withTwoParameters(text) {
  const definition = '  <parameters>\r\n    <parameter>\r\n      <parametername>who</parametername>\r\n' +
    '      <parametertext>Who</parametertext>\r\n' +
    '      <parametertype>string</parametertype>\r\n      <parameterlookup></parameterlookup>\r\n' +
    '    </parameter>\r\n';
  const item = '    <parameter>\r\n      <name>who</name>\r\n      <position>\r\n' +
    '      <x-pos>800</x-pos>\r\n      <y-pos>0</y-pos>\r\n      <width>90</width>\r\n' +
    '      <height>18</height>\r\n      </position>\r\n    </parameter>\r\n';
  return withDateParameter(text).replace('  <parameters>\r\n', definition)
    .replace('    </fields>\r\n  </body>', `${item}    </fields>\r\n  </body>`);
}

describe('preview from the server', () => {
  let server;
  let page;

  before(async () => {
    server = await startServer({ settings: testDbSettings() });
    const reports = path.join(server.home, 'reports');
    mkdirSync(reports, { recursive: true });
    writeFileSync(path.join(reports, 'Split.xml'),
      customersReport((t) => t.replace('<split>no</split>', '<split>yes</split>')), 'latin1');
    writeFileSync(path.join(reports, 'Since.xml'), customersReport(withDateParameter), 'latin1');
    writeFileSync(path.join(reports, 'Two.xml'), customersReport(withTwoParameters), 'latin1');
    page = await browser.newPage();
    await page.goto(server.url);
    await signIn(page, 'root', 'orvandel-root');
  });

  after(async () => {
    await page?.close();
    await server?.stop();
  });

  test('the page counter and buttons move between the report\'s pages', async () => {
    await page.goto(`${server.url}?reportname=Split.xml&previewtype=print`);
    assert.equal(await page.title(), 'Orvandel');
    await expectPage(page, 'page1');
    const count = await previewPageCount(page);
    assert.ok(count >= 2, `pages: ${count}`);
    await page.click('a[title="Next Page"]');
    await expectPage(page, 'page2');
    assert.equal(await page.inputValue('#pagenumberedit'), '2');
    await page.click('a[title="Last Page"]');
    await expectPage(page, `page${count}`);
    await page.click('a[title="First Page"]');
    await expectPage(page, 'page1');
    // Show All posts the form and shows every page at once.
    await Promise.all([page.waitForNavigation(), page.click('input[name="singlepage"]')]);
    assert.equal(await page.locator('#pagenumberedit').count(), 0);
    assert.equal(await page.locator('input[name="pagereport"]').count(), 1);
    // Hide This hides the toolbar.
    await page.click('input[value="Hide This"]');
    await eventually(() => page.isVisible('#reportbuttons'), false);
  });

  test('the toolbar stays in view, has targets large enough, and comes back after Hide This',
    async () => {
      await page.setViewportSize({ width: 1100, height: 600 });
      await page.goto(`${server.url}?reportname=Split.xml&previewtype=print`);
      await expectPage(page, 'page1');
      const targets = await page.$$eval('#reportbuttons a, #reportbuttons input', (els) =>
        els.map((el) => {
          const r = el.getBoundingClientRect();
          return { what: el.title || el.value, w: r.width, h: r.height,
            font: parseFloat(getComputedStyle(el).fontSize) };
        }));
      assert.ok(targets.length >= 8);
      for (const t of targets) {
        assert.ok(t.w >= 32 && t.h >= 32, `${t.what}: ${t.w} x ${t.h}`);
        assert.ok(t.font >= 13, `${t.what}: ${t.font}px text`);
      }
      // The report does not start at the window's edge.
      const left = await page.$eval('#page1', (el) => el.getBoundingClientRect().left);
      assert.ok(left >= 16, `report at ${left}px`);
      // Scrolled down, the toolbar is still at the top.
      await page.evaluate(() => window.scrollTo(0, 400));
      assert.equal(await page.$eval('#reportbuttons', (el) => el.getBoundingClientRect().top), 0);
      assert.equal(await page.isVisible('#showbuttons'), false);
      await page.click('input[value="Hide This"]');
      await eventually(() => page.isVisible('#reportbuttons'), false);
      await page.click('#showbuttons');
      await eventually(() => page.isVisible('#reportbuttons'), true);
      assert.equal(await page.isVisible('#showbuttons'), false);
      await page.setViewportSize({ width: 1280, height: 720 });
    });

  test('the parameters page takes a date from the calendar and shows the report', async () => {
    await page.goto(`${server.url}?reportname=Since.xml&previewtype=print`);
    assert.equal(await page.title(), 'Set Parameters');
    await page.fill('input[name="Param0"]', '10/03/2025');
    await openCalendar(page, 0);
    assert.equal(await page.textContent('#scwcalendar .scwtitle'), 'March 2025');
    await page.click('#scwcalendar button[data-date="21/03/2025"]');
    await eventually(() => page.inputValue('input[name="Param0"]'), '21/03/2025');
    await Promise.all([page.waitForNavigation(), page.click('a[title="Run Report"]')]);
    assert.equal(await page.title(), 'Orvandel');
    assert.match(await page.textContent('#reportstatus'), /^36 records in [0-9.]+ seconds$/);
    assert.ok((await page.content()).includes('>21/03/2025</span>'));
  });

  test('Enter in a parameter field runs the report, as Run Report does', async () => {
    await page.goto(`${server.url}?reportname=Two.xml&previewtype=print`);
    assert.equal(await page.locator('input[type="text"]').count(), 2);
    await page.fill('input[name="Param0"]', 'Ann');
    await page.fill('input[name="Param1"]', '');
    // Left empty: the page comes back, naming the parameter and the form it wants.
    await Promise.all([page.waitForNavigation(), page.press('input[name="Param1"]', 'Enter')]);
    assert.equal(await page.title(), 'Set Parameters');
    assert.equal(await page.textContent('#reporterror'),
      ' Error 813 : Invalid Date format in parameter; Customers since: Enter a date as dd/mm/yyyy');
    assert.equal(await page.inputValue('input[name="Param0"]'), 'Ann');
    await page.fill('input[name="Param1"]', '01/04/2025');
    await Promise.all([page.waitForNavigation(), page.press('input[name="Param0"]', 'Enter')]);
    assert.equal(await page.title(), 'Orvandel');
    const html = await page.content();
    assert.ok(html.includes('>01/04/2025</span>'));
    assert.ok(html.includes('>Ann</span>'));
  });

  test('a wrong date brings the parameters page back with the error', async () => {
    await page.goto(`${server.url}?reportname=Since.xml&previewtype=print`);
    await page.fill('input[name="Param0"]', 'soon');
    await Promise.all([page.waitForNavigation(), page.click('a[title="Run Report"]')]);
    assert.equal(await page.title(), 'Set Parameters');
    assert.match(await page.textContent('#reporterror'), /Error 813 : Invalid Date format/);
    assert.equal(await page.inputValue('input[name="Param0"]'), 'soon');
  });
});
