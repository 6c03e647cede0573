// The designer at 1280 x 800: the program toolbar (Save, Undo, Preview...)
// stays in the window however tall the page; every tab page has one
// heading, its tab sets are tabs with the selected one marked, and the
// layout's items are named for assistive technology.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { answered, designerSession, eventually, sourceDir } from './harness.mjs';

let server;
let page;
const session = designerSession({ width: 1280, height: 800, ready: (s) => ({ server, page } = s) });
const follow = (action) => answered(page, action);

const toolbarInView = () => page.evaluate(() => {
  const names = ['Save Report', 'Undo', 'Redo', 'Report Preview', 'Report Settings', 'Save Report As...'];
  return names.every((name) => {
    const button = [...document.querySelectorAll('#programtoolbar .mainbutton')].find((b) => b.textContent === name);
    if (!button) return false;
    const r = button.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
  });
});

test('the program toolbar is in reach at the top and the bottom of a tall page', async () => {
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'OrderRegister.xml'),
    path.join(server.home, 'reports', 'OrderRegister.xml'));
  await page.goto(server.url);
  await follow(() => page.click('tr:has(a:text-is("OrderRegister")) a[title="Edit Report"]'));
  await follow(() => page.click('#maintablist a:text-is("Layout")'));
  // A band taller than the window.
  await page.evaluate(() => { document.getElementById('body').style.height = '1400px'; });
  assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight + 600));
  await page.evaluate(() => window.scrollTo(0, 0));
  await eventually(toolbarInView, true, 'at the top');
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
  await eventually(toolbarInView, true, 'half way');
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await eventually(toolbarInView, true, 'at the bottom');
  assert.deepEqual(session.errors, []);
});

test('each tab page has one heading and tabs that say which is selected', async () => {
  for (const tab of ['Tables', 'Fields', 'Graphs', 'Layout']) {
    const tabs = page.locator('#maintablist');
    await follow(() => tabs.getByRole('tab', { name: tab, exact: true }).click());
    await eventually(() => tabs.getByRole('tab', { name: tab, exact: true, selected: true }).count(), 1, tab);
    assert.equal(await tabs.getByRole('tab', { selected: true }).count(), 1, `${tab}: one main tab selected`);
    assert.equal(await page.locator('h1').count(), 1, `${tab}: one page heading`);
    assert.equal(await page.locator('h1').textContent(), `Report designer: ${tab}`);
  }
  // The style toolbar's tab set too.
  assert.equal(await page.getByRole('tablist').filter({ has: page.getByRole('tab', { name: 'Font' }) })
    .getByRole('tab', { selected: true }).textContent(), 'Font');
  assert.deepEqual(session.errors, []);
});

test('layout items are named by what they are, their band and place', async () => {
  const first = page.getByRole('button', { name: /^Data field orders\.order_id, body, x 0 mm, y 0 mm$/ });
  await eventually(() => first.count(), 1, await page.evaluate(() => [...document.querySelectorAll('.layoutitem')].map((e) => e.getAttribute('aria-label')).join(' | ')));
  // Moved, the name follows.
  await first.click();
  await page.keyboard.press('ArrowRight');
  await eventually(() => page.getByRole('button', { name: /^Data field orders\.order_id, body, x 0\.3 mm/ }).count(), 1);
  assert.equal(await page.getByRole('button', { name: /^Data field orders\.order_id/ }).getAttribute('aria-pressed'), 'true');
  assert.deepEqual(session.errors, []);
});

test('the arrow keys move an item across a band\'s edge into the next band and back', async () => {
  await follow(() => page.reload());
  const bands = await page.evaluate(() => [...document.querySelectorAll('#reportwriterouter div.reportsection, #reportwriterouter div.reportgroup')]
    .filter((b) => b.offsetParent !== null).map((b) => b.id));
  const next = bands[bands.indexOf('body') + 1];
  const item = page.getByRole('button', { name: /^Data field orders\.order_id, body/ });
  await item.click();
  await item.focus();
  const section = () => page.inputValue('[name="bodyfield1section"]');
  for (let i = 0; i < 40 && (await section()) === 'body'; i++) await page.keyboard.press('ArrowDown');
  assert.equal(await section(), next, 'into the band below');
  assert.equal(await page.inputValue('[name="bodyfield1y"]'), '0', 'at its top');
  await page.keyboard.press('ArrowUp');
  await eventually(section, 'body');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bodyfield1', 'the keyboard stays on it');
  assert.deepEqual(session.errors, []);
});
