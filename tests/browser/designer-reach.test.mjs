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

// The canvas's items in reading order: band by band, line by line, left to right.
const readingOrder = () => page.evaluate(() => {
  const bands = [...document.querySelectorAll('#reportwriterouter div.reportsection, #reportwriterouter div.reportgroup')];
  return [...document.querySelectorAll('#reportwriterouter .layoutitem')]
    .filter((e) => bands.includes(e.parentNode) && !document.getElementsByName(e.id + 'delete')[0]?.value)
    .map((e) => ({ id: e.id, band: bands.indexOf(e.parentNode), top: e.offsetTop, left: e.offsetLeft }))
    .sort((a, b) => a.band - b.band || (Math.abs(a.top - b.top) >= 4 ? a.top - b.top : a.left - b.left))
    .map((e) => e.id);
});

test('the outline lists the bands\' items in reading order and selects the one chosen; Tab follows that order', async () => {
  await follow(() => page.reload());
  const order = await readingOrder();
  assert.ok(order.length >= 4, order.join());
  await eventually(() => page.evaluate(() => [...document.querySelectorAll('#layoutoutline button.outlineitem')]
    .map((b) => b.dataset.item)), order);
  // Chosen in the outline: selected on the canvas, shown as chosen there.
  const last = order[order.length - 1];
  await page.click(`#layoutoutline button.outlineitem[data-item="${last}"]`);
  await eventually(() => page.evaluate(() => [...document.querySelectorAll('#reportwriterouter .selecteditem')].map((e) => e.id)), [last]);
  await eventually(() => page.getAttribute(`#layoutoutline button[data-item="${last}"]`, 'aria-pressed'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.id), last);
  // Tab from the first item visits the rest in reading order, Shift+Tab goes back.
  await page.focus(`#${order[0]}`);
  const visited = [order[0]];
  for (let i = 1; i < order.length; i++) {
    await page.keyboard.press('Tab');
    visited.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(visited, order);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), order[order.length - 2]);
  assert.deepEqual(session.errors, []);
});
