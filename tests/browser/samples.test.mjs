// The sample reports as a user sees them in the preview: within each band of
// the rendered report no two items overlap, every item stays inside its band,
// and every item's text fits its box.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, signIn, testDbSettings, sourceDir } from './harness.mjs';

const samplesFolder = path.join(sourceDir, 'tests', 'fixtures', 'reports');
const samples = readdirSync(samplesFolder).filter((n) => n.endsWith('.xml'));

let server;
let browser;
let page;

before(async () => {
  // No PDF maker (a renderer program that is not there; no setting at all
  // would be the built-in writer): the PDF samples are previewed as web pages too.
  server = await startServer({
    settings: `${testDbSettings()}[Settings]\r\nPrincePath=/nonexistent/render-pdf\r\n`,
  });
  const reports = path.join(server.home, 'reports');
  mkdirSync(reports, { recursive: true });
  for (const name of samples) copyFileSync(path.join(samplesFolder, name), path.join(reports, name));
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(server.url);
  await signIn(page, 'root', 'orvandel-root');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// What is wrong with the rendered bands of the page, as lines of text.
function layoutFaults() {
  const faults = [];
  const bands = document.querySelectorAll(
    '#reportheader, #reportfooter, #pageheader, #pagefooter, .groupbody, ' +
    '[class^="group"][class$="header"], [class^="group"][class$="footer"]');
  const name = (el) => el.id || el.className;
  const inside = (inner, outer) => inner.left >= outer.left - 1 && inner.right <= outer.right + 1 &&
    inner.top >= outer.top - 1 && inner.bottom <= outer.bottom + 1;
  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  bands.forEach((band, bandIndex) => {
    if (getComputedStyle(band).display === 'none') return;
    const box = band.getBoundingClientRect();
    const items = [...band.children].filter((el) =>
      el.tagName !== 'INPUT' && getComputedStyle(el).display !== 'none');
    const where = `${name(band)} #${bandIndex}`;
    items.forEach((item, i) => {
      const r = item.getBoundingClientRect();
      if (!inside(r, box)) {
        const span = (a, b) => `${Math.round(a)}..${Math.round(b)}`;
        faults.push(`${where}: ${name(item)} at x ${span(r.left - box.left, r.right - box.left)}, ` +
          `y ${span(r.top - box.top, r.bottom - box.top)} is outside its band ` +
          `(${Math.round(box.width)} x ${Math.round(box.height)})`);
      }
      if (item.scrollWidth > item.clientWidth + 1 || item.scrollHeight > item.clientHeight + 1) {
        faults.push(`${where}: the text of ${name(item)} does not fit its box`);
      }
      for (let j = i + 1; j < items.length; j++) {
        if (overlap(r, items[j].getBoundingClientRect())) {
          faults.push(`${where}: ${name(item)} overlaps ${name(items[j])}`);
        }
      }
    });
  });
  // One line per kind of fault and item is enough to read.
  return [...new Set(faults.map((f) => f.replace(/ #\d+:/, ':')))];
}

for (const sample of samples) {
  test(`${sample}: no two items of a band overlap, and each fits its band`, async () => {
    await page.goto(`${server.url}?reportname=${sample}&previewtype=print&singlepage=t`);
    if ((await page.title()) === 'Set Parameters') {
      await page.fill('input[name="Param0"]', '3');
      await Promise.all([page.waitForNavigation(), page.click('a[title="Run Report"]')]);
    }
    assert.equal(await page.title(), 'Orvandel', (await page.content()).slice(0, 2000));
    const bands = await page.locator('#reportheader, .groupbody').count();
    assert.ok(bands > 1, 'the report shows its bands');
    assert.deepEqual(await page.evaluate(layoutFaults), []);
  });
}

// The pages a user walks through log nothing in the console: no script
// error, no missing file (the site's icon included).
test('no page of the walk logs an error, as clerk or as root', async () => {
  const walk = ['', '?programsettings=application', '?programsettings=admin',
    '?programsettings=reports', '?programsettings=fonts', '?viewlog=application',
    '?databasesettings=t', '?managedatabase=shop', '?managedatabase=shop&viewtable=orders',
    '?reportname=Customers.xml&previewtype=print', '?reportname=OrderLines.xml&previewtype=print',
    '?reportname=OrderRegister.xml&previewtype=print&pagereport=t'];
  for (const [user, password] of [['clerk', 'clerk-pass'], ['root', 'orvandel-root']]) {
    const context = await browser.newContext();
    const walker = await context.newPage();
    const errors = [];
    walker.on('console', (m) => { if (m.type() === 'error') errors.push(`${walker.url()}: ${m.text()}`); });
    walker.on('pageerror', (e) => errors.push(`${walker.url()}: ${e.message}`));
    walker.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.url()}: ${r.status()}`); });
    await walker.goto(server.url);
    await signIn(walker, user, password);
    for (const step of walk) {
      await walker.goto(server.url + step);
      await walker.waitForLoadState('load');
    }
    // The icon is asked for apart from the pages; make sure it is there.
    const icon = await walker.request.get(`${server.url}favicon.ico`);
    assert.equal(icon.status(), 200);
    assert.deepEqual(errors, [], user);
    await context.close();
  }
});
