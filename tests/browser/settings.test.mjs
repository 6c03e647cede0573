// The program settings page scripts: Save posts the form and the next page
// shows the saved note.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, signIn, testDbPort } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

let page;

test('an unconfigured installation is configured from the admin tab', async () => {
  page = await browser.newPage();
  await page.goto(server.url);
  assert.equal(await page.title(), 'Program Settings');
  // The code the server printed on its console when it started.
  assert.match(server.setupCode(), /^[a-z0-9]{12}$/);
  await page.fill('input[name="setupcode"]', server.setupCode());
  await page.fill('input[name="mysqlhost"]', '127.0.0.1');
  await page.fill('input[name="mysqlhostport"]', testDbPort());
  await page.selectOption('select[name="mysqldriver"]', 'mysql-5');
  await Promise.all([page.waitForNavigation(), page.click('text=Save Settings')]);
  const ini = readFileSync(path.join(server.home, 'settings.ini'), 'latin1');
  assert.match(ini, /Host=127\.0\.0\.1/);
  assert.match(ini, new RegExp(`Port=${testDbPort()}`));
  assert.match(ini, /Driver=mysql-5/);
  assert.equal(await page.textContent('#settingssaved'), 'Settings Saved.');
  // Configured now: the next page asks for a MySQL account.
  await page.goto(server.url);
  assert.equal(await page.title(), 'Orvandel Login Page');
  await signIn(page, 'root', 'orvandel-root');
  assert.notEqual(await page.title(), 'Orvandel Login Page');
});

test('the application tab saves the session time-out', async () => {
  await page.goto(`${server.url}?programsettings=application`);
  assert.equal(await page.locator('#settingssaved').count(), 0);
  await page.fill('input[name="sessiontimeoutsetting"]', '35');
  await Promise.all([page.waitForNavigation(), page.click('text=Save Settings')]);
  assert.equal(await page.textContent('#settingssaved'), 'Settings Saved.');
  assert.equal(await page.inputValue('input[name="sessiontimeoutsetting"]'), '35');
});

test('the fonts tab posts the checked fonts', async () => {
  await page.goto(`${server.url}?programsettings=fonts`);
  const boxes = page.locator('#programfonttable input[type="checkbox"]');
  const count = await boxes.count();
  assert.ok(count > 0, 'the fonts tab lists the installed fonts');
  for (let i = 1; i < count; i++) await boxes.nth(i).uncheck();
  await boxes.nth(0).check();
  await Promise.all([page.waitForNavigation(), page.click('text=Save Settings')]);
  assert.equal(await page.textContent('#settingssaved'), 'Settings Saved.');
  assert.equal(await page.locator('#programfonttable input:checked').count(), 1);
});
