// Text of every script through the real pages on the test database's
// orv_world: the sample report World.xml in the preview (every text shown,
// right-to-left values set from the right edge of their boxes), and the
// designer: a table named beyond ASCII chosen from its list, its column
// added, a label of every script typed in and saved, the report saved under
// a name beyond ASCII and listed with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { designerSession, eventually, sourceDir, workingCopyOf } from './harness.mjs';
import { worldTexts, fileText } from './world-texts.mjs';

let server;
let page;
const session = designerSession({
  ready: (s) => {
    ({ server, page } = s);
    copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'World.xml'),
      path.join(server.home, 'reports', 'World.xml'));
  },
});

async function follow(action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

test('the preview shows every script, right-to-left values from the right', async () => {
  await page.goto(`${server.url}?reportname=World.xml&previewtype=print&singlepage=t`);
  for (const [kind, text] of worldTexts) {
    await eventually(() => page.evaluate((t) => document.body.innerText.includes(t), text), true, kind);
  }
  // Where the text of the item that holds it stands in its box: the gaps to
  // the box's left and right edges.
  const gaps = (text) => page.evaluate((t) => {
    const item = [...document.querySelectorAll('span')].find((s) => s.textContent === t);
    const range = document.createRange();
    range.selectNodeContents(item);
    const inner = range.getBoundingClientRect();
    const box = item.getBoundingClientRect();
    return [Math.round(inner.left - box.left) <= 1, Math.round(box.right - inner.right) <= 1];
  }, text);
  for (const [kind, text] of worldTexts) {
    const rightToLeft = kind === 'arabic' || kind === 'hebrew';
    await eventually(() => gaps(text), rightToLeft ? [false, true] : [true, false], kind);
  }
  assert.deepEqual(session.errors, []);
});

test('a label of every script typed into the designer is saved and read back', async () => {
  const label = worldTexts.filter(([kind]) => kind !== 'windows1252').map(([, t]) => t).join(' ');
  await page.goto(`${server.url}?createreport=t`);
  await follow(() => page.click('#databasetable a:text-is("orv_world")'));
  // The table named beyond ASCII, from the designer's list of tables.
  await page.selectOption('#indexselector', '\u9867\u5ba2');
  await follow(() => page.click('a[title="Add Table"]'));
  assert.equal(await page.locator('div.linktable[id="\u9867\u5ba2"]').count(), 1);
  await follow(() => page.click('#maintablist a:text("Layout")'));
  await page.selectOption('#fieldselect', '\u9867\u5ba2.Stra\u00dfe');
  await follow(() => page.click('a[title="Add Data Field"]'));
  await follow(() => page.click('#fieldtabset a:text("Labels")'));
  await page.fill('#labelname', label);
  await follow(() => page.press('#labelname', 'Enter'));
  await eventually(async () => (await page.textContent('#headerlabel1')).trim(), label, 'the label on the layout');
  // The working copy keeps the single-byte layout: references above latin1.
  const copy = workingCopyOf(server.home);
  assert.ok(copy.includes(`<usertext>${fileText(label)}</usertext>`), copy);
  assert.ok(copy.includes('<table>&#39015;&#23458;</table>'), copy);
  assert.ok(copy.includes('<name>Stra\u00dfe</name>'), copy);

  const name = 'Welt Stra\u00dfe \u6771\u4eac';
  await follow(() => page.click('a[title="Save to new report"]'));
  await page.fill('#reportfilename', name);
  await follow(() => page.click('#menutoolbar a:text-is("Save")'));
  assert.equal(await page.title(), 'Report Master List');
  await eventually(() => page.evaluate((n) => document.body.innerText.includes(n), name), true, 'listed');
  const file = path.join(server.home, 'reports', `${name}.xml`);
  assert.ok(existsSync(file), file);
  assert.ok(readFileSync(file, 'latin1').includes(`<usertext>${fileText(label)}</usertext>`));
  assert.deepEqual(session.errors, []);
});
