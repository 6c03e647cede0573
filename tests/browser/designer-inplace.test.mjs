// The designer as one page: a designer action's answer is taken in place
// (no navigation of the tab), the window's scroll, the selection and the
// keyboard's focus stay; a request that fails keeps the page's edits and
// says so, and the next one carries them; Back and Forward move between the
// designer's tabs without asking to post again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { answered, designerSession, eventually, sourceDir } from './harness.mjs';
import { dragBy, pointOf } from './designer-harness.mjs';

let server;
let page;
const session = designerSession({ width: 1280, height: 800, ready: (s) => ({ server, page } = s) });

// Requests of a whole page for the tab's own document, counted.
let navigations = 0;
const dialogs = [];
const watch = () => {
  page.on('request', (request) => {
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) navigations += 1;
  });
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss();
  });
};

const follow = (action) => answered(page, action);
const selectedIds = () => page.evaluate(() => [...document.querySelectorAll('.layoutitem')]
  .filter((item) => document.querySelector(`[name="${item.id}selected"]`)?.value === 'true').map((i) => i.id));

async function openSample(name) {
  const reports = path.join(server.home, 'reports');
  mkdirSync(reports, { recursive: true });
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', `${name}.xml`), path.join(reports, `${name}.xml`));
  await page.goto(server.url);
  await follow(() => page.click(`tr:has(a:text-is("${name}")) a[title="Edit Report"]`));
  await follow(() => page.click('#maintablist a:text-is("Layout")'));
}

test('a toolbar tab is taken in place: scroll, selection and focus stay', async () => {
  watch();
  await openSample('Customers');
  const item = await page.evaluate(() => document.querySelector('#body > div[id^="bodyfield"]').id);
  await page.click(`#${item}`);
  await eventually(selectedIds, [item]);
  // The keyboard on the Align tab of the style toolbar, in a window shorter
  // than the page, scrolled down a little; Return pressed.
  await page.setViewportSize({ width: 1280, height: 400 });
  await page.focus('#styletabset a:text("Align")');
  await page.evaluate(() => window.scrollTo(0, 120));
  const scrolled = await page.evaluate(() => window.scrollY);
  assert.ok(scrolled > 0, 'the page can scroll');
  const before = navigations;
  await follow(() => page.keyboard.press('Enter'));
  assert.equal(navigations, before, 'no page was loaded');
  await eventually(() => page.textContent('#styletabset li.selected'), 'Align');
  assert.equal(await page.evaluate(() => window.scrollY), scrolled, 'the scroll stays');
  assert.deepEqual(await selectedIds(), [item], 'the selection stays');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Align', 'the focus stays');
  // The page's scripts work on the new content: the item still drags.
  const from = await pointOf(page, `#${item}`, 4, 4);
  await dragBy(page, from, 20, 0, { steps: 4 });
  await eventually(() => page.evaluate(() => document.documentElement.classList.contains('designersaving')), false);
  assert.equal(navigations, before);
  await page.setViewportSize({ width: 1280, height: 800 });
  assert.deepEqual(session.errors, []);
});

test('a request that fails keeps the edit and tells the user; the next one carries it', async () => {
  const item = await page.evaluate(() => document.querySelector('#body > div[id^="bodyfield"]').id);
  const x = () => page.inputValue(`[name="${item}x"]`);
  const from = await pointOf(page, `#${item}`, 4, 4);
  await dragBy(page, from, 40, 0, { steps: 4 });
  const moved = await x();
  // The connection is lost while Bold is pressed.
  const formUrl = (url) => url.pathname === '/';
  await page.route(formUrl, (route) =>
    (route.request().method() === 'POST' ? route.abort('connectionfailed') : route.continue()));
  await page.click(`#${item}`);
  await page.click('#styletabset a:text("Font")').catch(() => {});
  await eventually(() => page.evaluate(() => {
    const line = document.getElementById('designerstatus');
    return !!line && !line.hidden && /still on the page/.test(line.textContent);
  }), true, 'the user is told');
  assert.equal(await x(), moved, 'the moved item keeps its place');
  assert.equal(await page.textContent('#styletabset li.selected'), 'Align', 'the page shows what it showed');
  await page.unroute(formUrl);
  // Tried again, the move reaches the working copy.
  await follow(() => page.click('#styletabset a:text("Font")'));
  await eventually(() => page.textContent('#styletabset li.selected'), 'Font');
  await eventually(() => page.evaluate(() => document.getElementById('designerstatus')?.hidden ?? true), true);
  // The server holds it: the page shown afresh has the item where it was dropped.
  await follow(() => page.reload());
  assert.equal(await x(), moved);
  // The lost connection is the only problem the browser saw.
  assert.ok(session.errors.length > 0 && session.errors.every((e) => /ERR_CONNECTION_FAILED/.test(e)),
    JSON.stringify(session.errors));
  session.errors.splice(0);
});

test('Back and Forward move between the designer\'s tabs and never ask to post again', async () => {
  const before = navigations;
  await follow(() => page.click('#maintablist a:text-is("Fields")'));
  await eventually(() => page.textContent('#maintablist li.selected'), 'Fields');
  await page.goBack();
  await eventually(() => page.textContent('#maintablist li.selected'), 'Layout');
  await page.goForward();
  await eventually(() => page.textContent('#maintablist li.selected'), 'Fields');
  assert.equal(navigations, before, 'no page was loaded');
  // A reload shows the tab as it is, by an address, not a post.
  await page.reload();
  await eventually(() => page.textContent('#maintablist li.selected'), 'Fields');
  assert.deepEqual(dialogs, []);
  assert.deepEqual(session.errors, []);
});
