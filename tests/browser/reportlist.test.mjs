// The report list in the browser: the delete icon asks first, the pictures
// the list shows decode, and Help opens the help page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, signIn, testDbSettings, sourceDir } from './harness.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await startServer({ settings: testDbSettings() });
  const reports = path.join(server.home, 'reports');
  mkdirSync(reports, { recursive: true });
  const samples = path.join(sourceDir, 'tests', 'fixtures', 'reports');
  for (const name of readdirSync(samples)) copyFileSync(path.join(samples, name), path.join(reports, name));
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(server.url);
  await signIn(page, 'root', 'orvandel-root');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Every sample report is listed for root.
const sampleCount = () =>
  readdirSync(path.join(sourceDir, 'tests', 'fixtures', 'reports')).filter((n) => n.endsWith('.xml')).length;

const reportFile = (name) => path.join(server.home, 'reports', `${name}.xml`);
const rowOf = (name) => page.locator('#reportlist tr', { has: page.locator(`text="${name}"`) });

test('the list shows the sample reports with pictures that load', async () => {
  assert.equal(await page.title(), 'Report Master List');
  assert.equal(await page.textContent('#reportcount'), `${sampleCount()} reports found`);
  const sizes = await page.$$eval('#reportlist img', (imgs) =>
    imgs.map((img) => [img.getAttribute('src'), img.complete, img.naturalWidth]));
  assert.ok(sizes.length >= 15);
  for (const [src, complete, width] of sizes) {
    assert.ok(complete, `${src} loaded`);
    assert.equal(width, 16, `${src} is 16 pixels wide`);
  }
  // The pictures the other pages name decode too.
  const widths = await page.evaluate(async () => {
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth);
      img.onerror = () => resolve(-1);
      img.src = src;
    });
    return [await load('button-help.png'), await load('1down.gif')];
  });
  assert.deepEqual(widths, [24, 16]);
});

// Clicks the delete icon and answers the confirmation. The link's script may
// run after the click returns, so this waits until the dialog was answered.
const answerDelete = async (name, accept) => {
  const answered = new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      const seen = { type: dialog.type(), message: dialog.message() };
      await (accept ? dialog.accept() : dialog.dismiss());
      resolve(seen);
    });
  });
  await rowOf(name).locator('a[title="Delete Report"]').click();
  return answered;
};

test('dismissing the confirmation keeps the report', async () => {
  const seen = await answerDelete('StockChart', false);
  assert.equal(seen.type, 'confirm');
  assert.match(seen.message, /StockChart/);
  // The page is still the same list: no request was made.
  assert.equal(await page.textContent('#reportcount'), `${sampleCount()} reports found`);
  assert.ok(existsSync(reportFile('StockChart')));
});

test('accepting the confirmation deletes the report', async () => {
  await Promise.all([page.waitForNavigation(), answerDelete('StockChart', true)]);
  assert.equal(await page.title(), 'Report Master List');
  assert.equal(await page.textContent('#reportcount'), `${sampleCount() - 1} reports found`);
  assert.equal(await rowOf('StockChart').count(), 0);
  assert.ok(!existsSync(reportFile('StockChart')));
  assert.ok(existsSync(reportFile('Customers')));
});

test('Help opens the help page', async () => {
  const [help] = await Promise.all([
    page.waitForEvent('popup'),
    page.click('a.mainbutton[title="Help"]'),
  ]);
  await help.waitForLoadState();
  assert.equal(await help.title(), 'Orvandel Help');
  await help.close();
});
