// The new-report wizard in the browser, as a new user meets it: Create, the
// database, two tables of the shop with the join the wizard proposes, the
// fields, a group on the customer with the sum of the order totals, a title
// and the grouped layout; Finish opens the designer and Report Preview shows
// the rows, a sum per customer and the grand total they add up to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { designerSession, eventually, workingCopyOf } from './harness.mjs';

let server;
let page;
const session = designerSession({ ready: (s) => ({ server, page } = s) });
const shots = process.env.ORVANDEL_SCREENSHOTS || '';
const shot = async (name, fullPage = true) => {
  if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage });
};

async function follow(action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

const money = (text) => Number(text.replace(/[^0-9.-]/g, ''));

test('the wizard makes a grouped customer-orders report with sums that previews', async () => {
  await page.goto(server.url);
  await follow(() => page.click('a[title="Create"]'));
  assert.equal(await page.title(), 'Select Database');
  assert.match(await page.textContent('#skipwizard'), /Skip — start with an empty report/);
  await page.selectOption('select[name="wizarddatabase"]', 'shop');
  await follow(() => page.click('input[name="wizardnext"]'));

  await page.check('input[name="wizardtable"][value="customers"]');
  await page.check('input[name="wizardtable"][value="orders"]');
  await follow(() => page.click('input[name="wizardnext"]'));

  // The join on the shared key is proposed and kept.
  const join = page.locator('input[name="wizardlink"]');
  await eventually(() => join.count(), 1, 'one join proposed');
  assert.equal(await join.getAttribute('value'), 'orders.customer_id>customers.customer_id');
  assert.equal(await join.isChecked(), true);
  for (const field of ['customers.name', 'orders.order_id', 'orders.order_date', 'orders.total'])
    await page.check(`input[name="wizardfield"][value="${field}"]`);
  await shot('wizard-fields');
  await follow(() => page.click('input[name="wizardnext"]'));

  await page.selectOption('select[name="wizardgroup"]', 'customers.name');
  await page.selectOption('select[name="wizardsort"]', 'orders.order_date');
  await page.check('input[name="wizardsummary"][value="sum:orders.total"]');
  await page.fill('input[name="wizardtitle"]', 'Customer Orders');
  await page.check('input[name="wizardlayout"][value="grouped"]');
  await shot('wizard-grouping');
  await follow(() => page.click('input[name="wizardnext"]'));

  assert.equal(await page.title(), 'Report Create');
  assert.match(workingCopyOf(server.home), /<linktable>customers<\/linktable>/);
  await shot('wizard-designer');

  await follow(() => page.click('#programtoolbar a[title="View report preview"]'));
  await page.waitForSelector('#reportstatus');
  await eventually(async () => (await page.textContent('body')).includes('Customer Orders'), true, 'the title');
  const texts = (selector) => page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);
  const rows = await texts('span.bodyfield3');
  assert.ok(rows.length > 3, `order rows: ${rows.length}`);
  const sums = await texts('span.group0footersummary1');
  assert.ok(sums.length > 1, `a sum per customer: ${sums}`);
  for (const sum of sums) assert.match(sum, /^\d+\.\d\d$/, 'a sum shows the cents of its column');
  const [total] = await texts('span.footersummary1');
  assert.ok(total, 'the grand total');
  const added = (list) => list.reduce((a, b) => a + money(b), 0);
  assert.ok(Math.abs(added(sums) - money(total)) < 0.01, `${sums} add up to ${total}`);
  assert.ok(Math.abs(added(rows) - money(total)) < 0.01, 'the rows add up to the total');
  assert.match(await page.textContent('body'), /Page 1 of \d+/);
  await shot('wizard-preview', false);

  assert.deepEqual(session.errors, []);
});
