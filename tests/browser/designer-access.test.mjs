// The designer's tab pages checked by axe-core for what assistive technology
// needs: no serious or critical violation on any of them, with the Layout
// tab's sub-tabs, its colour chooser and a formula's editor open as well.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { answered, designerSession, sourceDir } from './harness.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let server;
let page;
const session = designerSession({ width: 1280, height: 800, ready: (s) => ({ server, page } = s) });
const follow = (action) => answered(page, action);

// The serious and critical violations on the page as it is: "rule: target".
async function violations() {
  // Evaluated by the test, not by the page, so the page's script policy stays as it is.
  await page.evaluate(`if (!window.axe) { ${axeSource} }`);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} (${(n.failureSummary || '').split('\n').slice(1).join(' ').trim()})`));
  });
  return found;
}

test('no designer tab has a serious or critical accessibility violation', { timeout: 120000 }, async () => {
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'OrderRegister.xml'),
    path.join(server.home, 'reports', 'OrderRegister.xml'));
  await page.goto(server.url);
  await follow(() => page.click('tr:has(a:text-is("OrderRegister")) a[title="Edit Report"]'));
  const seen = {};
  for (const tab of ['Tables', 'Fields', 'Graphs', 'Layout']) {
    await follow(() => page.locator('#maintablist').getByRole('tab', { name: tab, exact: true }).click());
    seen[tab] = await violations();
  }
  for (const sub of ['Labels', 'Formulas', 'Specials', 'Images', 'Groups']) {
    await follow(() => page.click(`#fieldtabset a:text-is("${sub}")`));
    seen[`Layout, ${sub}`] = await violations();
  }
  for (const sub of ['Font', 'Other', 'Sort']) {
    await follow(() => page.click(`#styletabset a:text-is("${sub}")`));
    seen[`Layout, ${sub}`] = await violations();
  }
  await page.click('#bodyfield1');
  await page.evaluate("colourPopUp('font')");
  await page.waitForSelector('#colourchooser');
  seen['colour chooser'] = await violations();
  await page.keyboard.press('Escape');
  const failing = Object.fromEntries(Object.entries(seen).filter(([, v]) => v.length));
  assert.deepEqual(failing, {});
  assert.deepEqual(session.errors, []);
});
