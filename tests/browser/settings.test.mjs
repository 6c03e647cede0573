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

test('Enter in a field saves the tab, posting what its Save button posts', async () => {
  await page.goto(`${server.url}?programsettings=application`);
  await page.fill('input[name="sessiontimeoutsetting"]', '36');
  let posted = '';
  page.once('request', (request) => { posted = request.postData() || ''; });
  await Promise.all([page.waitForNavigation(),
    page.press('input[name="sessiontimeoutsetting"]', 'Enter')]);
  assert.equal(await page.textContent('#settingssaved'), 'Settings Saved.');
  assert.equal(await page.inputValue('input[name="sessiontimeoutsetting"]'), '36');
  const fields = new URLSearchParams(posted);
  assert.equal(fields.get('applicationpage'), 'savesettings');
  assert.equal(fields.get('savesettings'), 't');
  assert.equal(fields.get('programsettings'), 'application');
});

test('the toolbar marks the tab on show', async () => {
  for (const [tab, caption] of [['admin', 'Admin'], ['reports', 'Reports'], ['fonts', 'Fonts']]) {
    await page.goto(`${server.url}?programsettings=${tab}`);
    assert.equal(await page.textContent('a.mainbutton.selected'), caption);
    const look = (selector) => page.$eval(selector,
      (a) => `${getComputedStyle(a).backgroundColor} ${getComputedStyle(a).color}`);
    assert.notEqual(await look('a.mainbutton.selected'), await look('a.mainbutton:not(.selected)'),
      `${tab}: the marked tab looks different`);
  }
});

test('Clear Log asks first and then empties the log', async () => {
  await page.goto(`${server.url}?viewlog=application`);
  assert.notEqual(await page.inputValue('#logviewer'), '');
  page.once('dialog', (dialog) => dialog.dismiss());
  await page.click('a[title="Clear Log"]');
  await page.waitForTimeout(300);
  assert.equal(await page.locator('#settingssaved').count(), 0, 'not cleared without a yes');
  page.once('dialog', (dialog) => dialog.accept());
  await Promise.all([page.waitForNavigation(), page.click('a[title="Clear Log"]')]);
  assert.equal(await page.textContent('#settingssaved'), 'Log cleared.');
  const log = readFileSync(path.join(server.home, 'reports', 'Orvandel.log'), 'latin1');
  assert.doesNotMatch(log, /Server started/);
  assert.match(log, /Log cleared by root/);
});

test('another user sees the installation tabs read-only, with nothing to save', async () => {
  const context = await browser.newContext();
  const clerk = await context.newPage();
  await clerk.goto(server.url);
  await signIn(clerk, 'clerk', 'clerk-pass');
  for (const tab of ['application', 'admin']) {
    await clerk.goto(`${server.url}?programsettings=${tab}`);
    assert.equal(await clerk.textContent('#adminonly'),
      'Only the administrator can change these settings.');
    assert.equal(await clerk.locator('text=Save Settings').count(), 0, `${tab}: no Save`);
    const field = tab === 'admin' ? 'input[name="mysqlhost"]' : 'input[name="reportlistpages"]';
    assert.equal(await clerk.$eval(field, (input) => input.readOnly), true);
    // Enter posts nothing.
    const before = clerk.url();
    await clerk.press(field, 'Enter');
    await clerk.waitForTimeout(300);
    assert.equal(clerk.url(), before);
  }
  assert.equal(await clerk.$eval('select[name="mysqldriver"]', (s) => s.disabled), true);
  await clerk.goto(`${server.url}?viewlog=application`);
  assert.equal(await clerk.locator('a[title="Clear Log"]').count(), 0);
  await context.close();
});
