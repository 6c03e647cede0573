// Report Preview from the designer's Layout tab with unsaved changes, as the
// real server answers it: the page's changes reach the working copy once.
// A copy of the sample Order Register is opened from the list; its first
// body field is deleted and its second dragged into the report footer on
// the page, then Report Preview is pressed. Applied twice (a save in the
// background and the preview's own post), the second pass would find
// order_date under the name of the deleted order_id and take it too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { answered, designerSession, sourceDir, workingCopyOf } from './harness.mjs';
import { dragBy, pointOf } from './designer-harness.mjs';

let server;
let page;
const session = designerSession({ ready: (s) => ({ server, page } = s) });

async function follow(action) {
  await answered(page, action);
}

// The names of the data fields of a band of a report file's text.
function bandFields(text, band) {
  const section = new RegExp(`<${band}>([\\s\\S]*?)</${band}>`).exec(text);
  return section ? [...section[1].matchAll(/<datafield>[\s\S]*?<name>([^<]*)<\/name>/g)].map((m) => m[1]) : [];
}

test('a delete and a drag followed by Report Preview are applied once', async () => {
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'OrderRegister.xml'),
    path.join(server.home, 'reports', 'Register Copy.xml'));
  await page.goto(server.url);
  await follow(() => page.click('a[href*="Register%20Copy.xml&reportoption=edit"]'));
  await follow(() => page.click('#maintablist a:text("Layout")'));
  assert.deepEqual(bandFields(workingCopyOf(server.home), 'body'),
    ['order_id', 'order_date', 'name', 'status', 'total']);

  await page.click('#bodyfield1');
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('bodyfield1')).display === 'none'
    || !document.getElementById('bodyfield1').offsetParent);
  const from = await pointOf(page, '#bodyfield2', 6, 6);
  const footer = await page.locator('#footer').boundingBox();
  await dragBy(page, from, footer.x + 1 + 40 + 6 - from.x, footer.y + 1 + 2 + 6 - from.y, { steps: 10 });
  await page.waitForFunction(() => document.querySelector('[name="bodyfield2section"]').value === 'footer');

  await follow(() => page.click('#programtoolbar a[title="View report preview"]'));
  await page.waitForSelector('#reportstatus');
  const text = workingCopyOf(server.home);
  assert.deepEqual(bandFields(text, 'body'), ['name', 'status', 'total']);
  assert.deepEqual(bandFields(text, 'footer'), ['order_date']);
  assert.deepEqual(session.errors, []);
});
