// The designer's Tables tab (toolbar.js, linkImages.js) on the pages the
// server writes for a report of three linked tables (fixture-pages.mjs).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { answerShown, designerPages, dragBy, nextFrame, pointOf, postedFields } from './designer-harness.mjs';
import { collectProblems, eventually } from './harness.mjs';

const pages = designerPages();
const openPage = (name) => pages.open(name);

const field = (page, name) => page.inputValue(`[name="${name}"]`);

// The drawn line of a link picture: its end points in the diagram.
async function linkLine(page, imageId) {
  return page.evaluate(async (id) => {
    // The diagram's module, as the page loaded it.
    const script = document.querySelector('script[type="module"][src*="linkImages.js"]');
    const { Linking } = await import(script.src);
    const link = Linking.links.find((l) => l.image.id === id);
    const d = link.path.getAttribute('d');
    const numbers = d.match(/-?\d+(\.\d+)?/g).map(Number);
    return { d, start: numbers.slice(0, 2), end: numbers.slice(-2), shown: link.path.style.display !== 'none' };
  }, imageId);
}

// A box's place in the diagram's own coordinates (those of the lines).
async function boxPlace(page, id) {
  return page.evaluate((name) => {
    const box = document.getElementById(name);
    const diagram = document.getElementById('linking').getBoundingClientRect();
    const r = box.getBoundingClientRect();
    return { left: r.left - diagram.left, top: r.top - diagram.top, right: r.right - diagram.left, bottom: r.bottom - diagram.top };
  }, id);
}

async function rowMiddle(page, table, fieldName) {
  return page.evaluate(([name, f]) => {
    const diagram = document.getElementById('linking').getBoundingClientRect();
    const row = [...document.querySelectorAll(`#${name}fields li`)].find((li) => li.textContent === f);
    const r = row.getBoundingClientRect();
    return (r.top + r.bottom) / 2 - diagram.top;
  }, [table, fieldName]);
}

describe('tables diagram', () => {
  test('lines run from field row to field row with an arrow, the link picture on the line', { timeout: 30000 }, async () => {
    const { page, problems } = await openPage('tables.html');
    const line = await linkLine(page, 'customers_0');
    const from = await boxPlace(page, 'customers');
    const to = await boxPlace(page, 'orders');
    assert.ok(line.shown);
    assert.ok(Math.abs(line.start[0] - from.right) < 1.5, `starts on the customers box's right edge: ${line.d}`);
    assert.ok(Math.abs(line.end[0] - to.left) < 1.5, `ends on the orders box's left edge: ${line.d}`);
    assert.ok(Math.abs(line.start[1] - (await rowMiddle(page, 'customers', 'id'))) < 1.5, 'at the row of customers.id');
    assert.ok(Math.abs(line.end[1] - (await rowMiddle(page, 'orders', 'customer'))) < 1.5, 'at the row of orders.customer');
    assert.equal(await page.getAttribute('svg.linklines path.linkline >> nth=0', 'marker-end'), 'url(#linkarrow)');
    // The left join is drawn as such; the picture sits between the two boxes.
    assert.match(await page.getAttribute('svg.linklines path.linkline >> nth=1', 'class'), /linklineleft/);
    const image = await page.locator('#customers_0').boundingBox();
    const a = await page.locator('#customers').boundingBox();
    const b = await page.locator('#orders').boundingBox();
    assert.ok(image.x + image.width / 2 > a.x + a.width && image.x + image.width / 2 < b.x, 'picture between the boxes');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a box moves by its header and resizes by its corner; fields and lines follow', { timeout: 30000 }, async () => {
    const { page, problems } = await openPage('tables.html');
    const before = await linkLine(page, 'customers_0');
    let during;
    await dragBy(page, await pointOf(page, '#ordersheader'), 150, 160, {
      during: async () => { during = await linkLine(page, 'customers_0'); },
    });
    const moved = await boxPlace(page, 'orders');
    assert.notEqual(during.d, before.d, 'the line moved while the box was dragged');
    assert.ok(Math.abs(during.end[0] - moved.left) < 1.5, `the line ends on the moved box: ${during.d}`);
    assert.equal(await field(page, 'orders_xpos'), '325');
    assert.equal(await field(page, 'orders_ypos'), '305');
    // The top bound is 145: a box cannot be dragged above it; the left bound is 0.
    await dragBy(page, await pointOf(page, '#customersheader'), -200, -300);
    assert.equal(await field(page, 'customers_xpos'), '0');
    assert.equal(await field(page, 'customers_ypos'), '145');
    // Resize within 120..300 wide and 80..400 high.
    await dragBy(page, await pointOf(page, '#orderscorner'), 40, -60);
    assert.equal(await field(page, 'orders_width'), '160');
    assert.equal(await field(page, 'orders_height'), '80');
    await dragBy(page, await pointOf(page, '#orderscorner'), 400, 500);
    assert.equal(await field(page, 'orders_width'), '300');
    assert.equal(await field(page, 'orders_height'), '400');
    assert.deepEqual(await page.evaluate(() => {
      const s = document.getElementById('orders').style;
      return [s.left, s.top, s.width, s.height];
    }), ['325px', '305px', '300px', '400px']);
    // The next post carries the boxes' places and the page's change token.
    const token = await page.inputValue('input[name="csrftoken"]');
    const [request] = await Promise.all([
      page.waitForRequest((r) => r.method() === 'POST'),
      page.click('#addlink'),
    ]);
    await answerShown(page);
    const posted = postedFields(request);
    assert.equal(posted.newfieldtype, 'addlink');
    assert.equal(posted.csrftoken, token);
    assert.deepEqual([posted.orders_xpos, posted.orders_ypos, posted.orders_width, posted.orders_height],
      ['325', '305', '300', '400']);
    assert.deepEqual([posted.customers_xpos, posted.customers_ypos, posted.items_xpos], ['0', '145', '320']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Escape during a drag puts the box back', { timeout: 30000 }, async () => {
    const { page, problems } = await openPage('tables.html');
    const start = await pointOf(page, '#itemsheader');
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 50, start.y + 80, { steps: 4 });
    await nextFrame(page);
    await page.keyboard.press('Escape');
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.getElementById('items').style.left), '320px');
    assert.equal(await field(page, 'items_xpos'), '320');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('clicking a link picture fills the link selectors and the join type', { timeout: 30000 }, async () => {
    const { page, problems } = await openPage('tables.html');
    const cases = [
      ['#orders_0', 'orders.id', 'items.order_id', 'left'],
      ['#customers_0', 'customers.id', 'orders.customer', 'join'],
    ];
    for (const [image, from, to, type] of cases) {
      await page.click(image);
      await eventually(() => page.inputValue('#linkfromselector'), from, image);
      assert.equal(await page.inputValue('#linktoselector'), to, image);
      assert.equal(await page.inputValue('#linktypeselector'), type, image);
      assert.equal(await field(page, 'lastlinkfrom'), from);
      assert.match(await page.getAttribute(image, 'class'), /selectedlink/);
    }
    assert.ok(page.url().endsWith('/tables.html'), 'nothing was posted');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('on the Tables tab a link picture opens the Linking tab with the link chosen', { timeout: 30000 }, async () => {
    const { page, problems } = await openPage('tables-tab.html');
    const [request] = await Promise.all([
      page.waitForRequest((r) => r.method() === 'POST'),
      page.click('#orders_0'),
    ]);
    assert.equal(postedFields(request).linkingpage, 'linking');
    await answerShown(page);
    // The server answers with the Linking tab, which takes the link on load.
    await page.goto(pages.server.url + 'tables.html');
    assert.equal(await page.inputValue('#linkfromselector'), 'orders.id');
    assert.equal(await page.inputValue('#linktoselector'), 'items.order_id');
    assert.equal(await page.inputValue('#linktypeselector'), 'left');
    await page.reload();
    assert.equal(await page.inputValue('#linkfromselector'), '', 'taken once only');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a link of the page saves moved boxes first; leaving otherwise asks', { timeout: 30000 }, async () => {
    const { page, problems } = await openPage('tables.html');
    let asked = 0;
    page.on('dialog', (dialog) => {
      asked += 1;
      dialog.dismiss();
    });
    await dragBy(page, await pointOf(page, '#itemsheader'), 40, 40);
    const requests = [];
    page.on('request', (r) => {
      if (['fetch', 'document'].includes(r.resourceType())) requests.push(r);
    });
    await Promise.all([page.waitForResponse(/removetable=customers/), page.click('#customers a[title="Remove Table"]')]);
    assert.equal(requests.length, 2, requests.map((r) => r.url()).join(' '));
    assert.equal(requests[0].method(), 'POST');
    const saved = postedFields(requests[0]);
    assert.deepEqual([saved.items_xpos, saved.items_ypos, saved.newfieldtype], ['360', '185', '']);
    assert.equal(requests[1].method(), 'GET');
    assert.equal(asked, 0, 'no question for the page\'s own link');
    await page.close();

    // Leaving for another page asks; staying keeps the page as it is.
    const second = await openPage('tables.html');
    second.page.on('dialog', (dialog) => {
      asked += 1;
      assert.equal(dialog.type(), 'beforeunload');
      dialog.dismiss();
    });
    await dragBy(second.page, await pointOf(second.page, '#itemsheader'), 40, 40);
    await second.page.evaluate(() => { location.href = 'colours.html'; });
    await second.page.waitForTimeout(300);
    assert.equal(asked, 1, 'leaving with a moved box asks');
    assert.ok(second.page.url().endsWith('/tables.html'));
    assert.equal(await field(second.page, 'items_xpos'), '360');
    await second.page.close();
    assert.deepEqual(problems, []);
    assert.deepEqual(second.problems, []);
  });

  test('a box follows a finger on a touch screen', { timeout: 30000 }, async () => {
    const context = await pages.browser.newContext({ hasTouch: true, viewport: { width: 1200, height: 900 } });
    const page = await context.newPage();
    const problems = collectProblems(page);
    await page.goto(pages.server.url + 'tables.html');
    const start = await pointOf(page, '#itemsheader');
    const cdp = await context.newCDPSession(page);
    const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent', {
      type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }],
    });
    await touch('touchStart', start.x, start.y);
    for (let i = 1; i <= 5; i++) await touch('touchMove', start.x + i * 12, start.y + i * 8);
    await nextFrame(page);
    await touch('touchEnd');
    assert.deepEqual([await field(page, 'items_xpos'), await field(page, 'items_ypos')], ['380', '185']);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the Fix Fields tab lists the fields of the chosen missing field\'s table', { timeout: 30000 }, async () => {
    const { page, problems } = await openPage('fixfields.html');
    const options = () => page.evaluate(() => [...document.getElementById('datafields').options].map((o) => o.value));
    assert.deepEqual(await options(), ['id', 'name', 'city', 'since']);
    await page.selectOption('#fielderror', 'orders.amout');
    assert.deepEqual(await options(), ['id', 'customer', 'placed', 'amount', 'status', 'note']);
    await page.selectOption('#datafields', 'amount');
    const [request] = await Promise.all([page.waitForRequest((r) => r.method() === 'POST'), page.click('a[title="Update"]')]);
    await answerShown(page);
    const posted = postedFields(request);
    assert.deepEqual([posted.newfieldtype, posted.fielderror, posted.datafields], ['updatefield', 'orders.amout', 'amount']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
