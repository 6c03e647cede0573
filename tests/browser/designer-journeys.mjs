// Five journeys of a new user through the designer, as one would make them
// with the mouse, and a recorder that tells of each action whether it loaded
// a whole page and how long the page took to settle after it:
//   1. a customer list with a title and column headings;
//   2. orders grouped by customer with sums, a parameter and "Page N of M";
//   3. a bar chart of a formula;
//   4. editing a sample report (moving, styling and lining up its items);
//   5. recovering from mistakes (a deletion, a move and an addition undone).
// The journeys use what every version of the designer has (tabs, the field
// toolbar's Add, dragging items), so a run on an older version measures the
// same steps. The browser test (designer-journeys.test.mjs) checks the share
// of whole-page loads; the figures are printed by bench/designer_journeys.mjs.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { sourceDir, signIn } from './harness.mjs';
import { dragBy, pointOf } from './designer-harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Installed in every document before its scripts: the time of the page's
// last change, so the recorder knows when an action has settled.
function watchChanges() {
  const stamp = () => { window.__lastChange = performance.timeOrigin + performance.now(); };
  stamp();
  new MutationObserver(stamp).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  window.addEventListener('load', stamp);
}

// Records the actions of one browser context: each action's time to settle
// (from the input until the page stops changing and no request is open) and
// whether it loaded a whole page (a navigation of the tab, or a tab of its own).
export class ActionRecorder {
  constructor(context, page) {
    this.context = context;
    this.page = page;
    this.actions = [];
    this.journey = '';
    this.open = new Set();
    this.lastRequestEnd = 0;
    this.navigations = 0;
    const ended = (request) => {
      if (this.open.delete(request)) this.lastRequestEnd = Date.now();
    };
    context.on('request', (request) => {
      this.open.add(request);
      if (request.isNavigationRequest() && request.frame() === this.page.mainFrame()) this.navigations += 1;
    });
    context.on('requestfinished', ended);
    context.on('requestfailed', ended);
  }

  static async attach(context, page) {
    await context.addInitScript(watchChanges);
    return new ActionRecorder(context, page);
  }

  // The time of the page's last change (epoch milliseconds), 0 while it is being replaced.
  async lastChange(page) {
    try {
      return await page.evaluate(() => window.__lastChange || 0);
    } catch {
      return 0;
    }
  }

  // Waits until no request of the page is open, its document has loaded and
  // nothing has changed for a while; gives the time of the last change.
  async settle(page, since) {
    const deadline = Date.now() + 30000;
    for (;;) {
      await sleep(20);
      const pending = [...this.open].filter((r) => r.frame()?.page?.() === page || !r.frame()).length;
      let ready = false;
      try {
        ready = await page.evaluate(() => document.readyState === 'complete');
      } catch { /* the document is being replaced */ }
      const last = Math.max(await this.lastChange(page), pending ? Date.now() : this.lastRequestEnd, since);
      if (ready && !pending && Date.now() - last > 150) return last;
      if (Date.now() > deadline) throw new Error('the page did not settle');
    }
  }

  // Runs one action; resolves to the tab it opened, if any.
  // fn may be given a function to call at the input that ends the action
  // (a drag's release), from which its time then counts.
  async act(name, fn, { opensTab = false } = {}) {
    const navigations = this.navigations;
    let opened = null;
    const onPage = (p) => { opened = p; };
    this.context.on('page', onPage);
    let start = Date.now();
    try {
      await fn(() => { start = Date.now(); });
      if (opensTab) {
        const deadline = Date.now() + 5000;
        while (!opened && this.navigations === navigations && Date.now() < deadline) await sleep(10);
      }
    } finally {
      this.context.off('page', onPage);
    }
    const page = opened || this.page;
    if (opened) await opened.waitForLoadState('load');
    const last = await this.settle(page, start);
    const full = !!opened || this.navigations > navigations;
    this.actions.push({ journey: this.journey, name, full, ms: Math.max(0, Math.round(last - start)) });
    return opened;
  }

  // The share of whole-page loads and the settle times, overall.
  summary() {
    const quantile = (values, q) => {
      if (!values.length) return NaN;
      const sorted = [...values].sort((a, b) => a - b);
      return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
    };
    const full = this.actions.filter((a) => a.full);
    const inPage = this.actions.filter((a) => !a.full);
    return {
      actions: this.actions.length,
      fullLoads: full.length,
      fullShare: this.actions.length ? full.length / this.actions.length : 0,
      inPageP50: quantile(inPage.map((a) => a.ms), 0.5),
      inPageP90: quantile(inPage.map((a) => a.ms), 0.9),
      fullP90: quantile(full.map((a) => a.ms), 0.9),
    };
  }
}

// ---- what every journey does with the designer

// The items shown, each by its name and what tells it apart across a post
// (item names follow their band, so an item moved before the post has
// another name after it): its caption and place.
const shownItems = (page) => page.evaluate(() => {
  const classes = ['structuredatafield', 'structuredatasummary', 'structuredatalabel', 'structuredataspecial',
    'structuredataformula', 'structuredataparameter', 'structuredatabox', 'structuredatagraph', 'structuredataimage'];
  const value = (item, word) => document.querySelector(`[name="${item.id}${word}"]`)?.value ?? '';
  return [...document.querySelectorAll(classes.map((c) => `div.${c}`).join(','))]
    .filter((item) => item.offsetParent !== null && !value(item, 'delete'))
    .map((item) => ({ id: item.id, key: `${item.textContent.trim()}|${value(item, 'x')}|${value(item, 'y')}` }));
});

// The items of after that before did not have (as many as there are more of a kind).
function newItems(before, after) {
  const counts = new Map();
  for (const { key } of before) counts.set(key, (counts.get(key) || 0) + 1);
  return after.filter(({ key }) => {
    const left = counts.get(key) || 0;
    counts.set(key, left - 1);
    return left <= 0;
  }).map(({ id }) => id);
}

// Clicks a link or button whose script runs a moment later.
async function press(page, selector) {
  await page.locator(selector).first().click();
}

export function designerSteps(recorder, page, server) {
  const act = (name, fn, options) => recorder.act(name, fn, options);
  const steps = {
    async tab(caption) {
      const current = (await page.locator('#maintablist li.selected, #maintablist [aria-selected="true"]').first()
        .textContent().catch(() => '')).trim();
      if (current === caption) return;
      await act(`tab ${caption}`, () => press(page, `#maintablist a:text-is("${caption}")`));
    },
    // A tab of a toolbar's tab set (its list's id), unless it is the one shown.
    async subTab(list, caption) {
      const current = (await page.locator(`#${list} li.selected, #${list} [aria-selected="true"]`).first()
        .textContent().catch(() => '')).trim();
      if (current.startsWith(caption)) return;
      await act(`${list} ${caption}`, () => press(page, `#${list} a:text-is("${caption}")`));
    },
    async click(name, selector) {
      await act(name, () => press(page, selector));
    },
    // Fills a box and presses Return in it.
    async enter(name, selector, text) {
      await page.fill(selector, text);
      await act(name, () => page.press(selector, 'Enter'));
    },
    async addTable(table) {
      await page.selectOption('#indexselector', table);
      await steps.click(`add table ${table}`, 'a[title="Add Table"]');
    },
    async link(from, to) {
      await steps.subTabOf('linkingtabset', 'Linking');
      await page.selectOption('#linkfromselector', from);
      await page.selectOption('#linktoselector', to);
      await steps.click(`link ${from}`, '#addlink');
    },
    subTabOf(list, caption) {
      return steps.subTab(list, caption);
    },
    // Adds an item with the field toolbar's Add and drags it into place.
    async addItem(name, { tab, option, summary, add, label }, band, x, y) {
      await steps.subTab('fieldtabset', tab);
      if (label !== undefined) await page.fill('#labelname', label);
      if (option) await page.selectOption(tab === 'Specials' && add === '#addgraph' ? '#graphselect' : '#fieldselect', option);
      if (summary) await page.selectOption('#summarytype', summary);
      const before = await shownItems(page);
      await act(`add ${name}`, () => press(page, add));
      const added = newItems(before, await shownItems(page));
      assert.equal(added.length, 1, `${name}: one new item`);
      return steps.dragItem(`place ${name}`, added[0], band, x, y);
    },
    // Drags an item by its top-left corner to (x, y) of a band (its own pixels).
    async dragItem(name, id, band, x, y) {
      await page.locator(`#${band}`).scrollIntoViewIfNeeded();
      await page.locator(`#${id}`).scrollIntoViewIfNeeded();
      const from = await pointOf(page, `#${id}`, 4, 4);
      const box = await page.locator(`#${band}`).boundingBox();
      await act(name, (releasing) => dragBy(page, from, box.x + 1 + x + 4 - from.x, box.y + 1 + y + 4 - from.y,
        { steps: 8, during: releasing }));
      const placed = await page.evaluate((itemId) => {
        const item = document.getElementById(itemId);
        return item ? item.parentElement.id : '';
      }, id);
      // Item names follow their band: the item may have a new one now.
      return { id, band: placed };
    },
    async select(id, { add = false } = {}) {
      await page.locator(`#${id}`).scrollIntoViewIfNeeded();
      const at = await pointOf(page, `#${id}`, 4, 4);
      await act(`select ${id}`, async () => {
        if (add) await page.keyboard.down('Shift');
        await page.mouse.click(at.x, at.y);
        if (add) await page.keyboard.up('Shift');
      });
    },
    async key(name, keys) {
      await act(name, () => page.keyboard.press(keys));
    },
    // Report Preview: in its own tab, or in this one; back to the designer after.
    async preview({ parameter } = {}) {
      const shown = await act('preview', () => press(page, 'a[title="View report preview"]'), { opensTab: true });
      const where = shown || page;
      if (parameter !== undefined) {
        assert.equal(await where.title(), 'Set Parameters');
        await where.fill('input[name="Param0"]', String(parameter));
        const run = () => where.locator('a[title="Run Report"]').click();
        if (shown) {
          await run();
          await shown.waitForLoadState('load');
        } else {
          await act('run with the parameter', run);
        }
      }
      if (shown) {
        await shown.close();
      } else {
        await act('close the preview', () => press(page, 'input[name="canceltemppreview"]'));
      }
    },
    // Save Report of a new report: its name, asked on a page or in the page.
    async saveNew(name) {
      await act('save', () => press(page, 'a[title="Update Published Report"]'));
      await page.fill('#reportfilename', name);
      await act('save under its name', () => page.press('#reportfilename', 'Enter'));
      assert.equal(await page.title(), 'Report Master List');
    },
    async save() {
      await act('save', () => press(page, 'a[title="Update Published Report"]'));
      assert.equal(await page.title(), 'Report Master List');
    },
    async exit() {
      await act('exit', () => press(page, 'a[title="Back to Report List"]'));
      assert.equal(await page.title(), 'Report Master List');
    },
    // Opening the designer is the report list's action, not one of the designer's.
    async newReport() {
      await Promise.all([page.waitForNavigation(), page.click('a[title="Create"]')]);
      await Promise.all([page.waitForNavigation(), page.click('#databasetable a:text-is("shop")')]);
      await page.waitForLoadState('load');
    },
    async editReport(name) {
      await Promise.all([page.waitForNavigation(), page.click(`tr:has(a:text-is("${name}")) a[title="Edit Report"]`)]);
      await page.waitForLoadState('load');
    },
  };
  return steps;
}

// The sample reports the journeys edit, copied into the server's reports folder.
export function copySamples(server) {
  const reports = path.join(server.home, 'reports');
  mkdirSync(reports, { recursive: true });
  for (const name of ['Customers.xml', 'OrderRegister.xml']) {
    copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', name), path.join(reports, name));
  }
}

// ---- the journeys; each starts and ends on the report list

export const journeys = {
  async 'customer list'(s, page) {
    await s.newReport();
    await s.addTable('customers');
    await s.tab('Layout');
    await s.addItem('title', { tab: 'Labels', label: 'Customer List', add: '#addlabel' }, 'header', 0, 0);
    const columns = [['customers.name', 'Name', 0], ['customers.city', 'City', 200], ['customers.country', 'Country', 340]];
    for (const [, heading, x] of columns) {
      await s.addItem(`heading ${heading}`, { tab: 'Labels', label: heading, add: '#addlabel' }, 'header', x, 40);
    }
    for (const [field, , x] of columns) {
      await s.addItem(field, { tab: 'Data', option: field, summary: 'data', add: '#adddata' }, 'body', x, 0);
    }
    await s.preview();
    await s.saveNew('Journey Customers');
    void page;
  },

  async 'orders by customer'(s, page) {
    await s.newReport();
    await s.addTable('customers');
    await s.addTable('orders');
    await s.link('customers.customer_id', 'orders.customer_id');
    await s.tab('Fields');
    await s.click('parameters', '.formulatabsetouter a:text("Parameters")');
    await s.enter('new parameter', '#formulanameedit', 'Min Total');
    await page.selectOption('#parametertypeselector', 'numeric');
    await page.fill('#formulaeditor', 'Smallest order total');
    await s.click('save parameter', 'a[title="Save Parameter"]');
    await s.click('criteria', '.formulatabsetouter a:text("Criteria")');
    await page.fill('#formulaeditor', '{orders.total} >= {Min Total}');
    await s.click('save criteria', 'a[title="Save Criteria"]');
    await s.tab('Layout');
    await s.subTab('fieldtabset', 'Groups');
    await page.selectOption('#tableselector', 'customers.name');
    await s.click('create group', '#creategroup');
    const header = await page.evaluate(() => document.querySelector('.reportgroup[id$="header"]').id);
    const footer = header.replace(/header$/, 'footer');
    await s.addItem('customer', { tab: 'Data', option: 'customers.name', summary: 'data', add: '#adddata' }, header, 0, 0);
    await s.addItem('date', { tab: 'Data', option: 'orders.order_date', summary: 'data', add: '#adddata' }, 'body', 0, 0);
    await s.addItem('total', { tab: 'Data', option: 'orders.total', summary: 'data', add: '#adddata' }, 'body', 200, 0);
    await s.addItem('sum', { tab: 'Data', option: 'orders.total', summary: 'sum', add: '#adddata' }, footer, 200, 0);
    await s.addItem('grand total', { tab: 'Data', option: 'orders.total', summary: 'sum', add: '#adddata' }, 'footer', 200, 0);
    await s.addItem('page of', { tab: 'Specials', option: 'pageof', add: '#addspecial' }, 'header', 400, 0);
    await s.preview({ parameter: 100 });
    await s.saveNew('Journey Orders');
  },

  async 'bar chart'(s, page) {
    await s.newReport();
    await s.addTable('orders');
    await s.tab('Fields');
    await s.enter('new formula', '#formulanameedit', 'Net');
    await page.fill('#formulaeditor', '{orders.total} / 1.2');
    await s.click('test formula', 'a[title="Test Formula"]');
    await s.click('save formula', 'a[title="Save Formula"]');
    await s.tab('Graphs');
    await s.enter('new graph', '#graphnameedit', 'Net by status');
    await s.click('bar chart', 'a[title="Bar Chart"]');
    await s.click('graph data', '.graphtabsetouter a:text("Data")');
    await page.selectOption('#graphfieldselector', 'Net');
    await page.selectOption('#graphsummaryselector', 'sum');
    await page.selectOption('#graphlabelselector', 'orders.status');
    await s.click('save graph', 'a[title="Save Graph"]');
    await s.tab('Layout');
    await s.addItem('chart', { tab: 'Specials', option: 'Net by status', add: '#addgraph' }, 'footer', 0, 0);
    await s.preview();
    await s.saveNew('Journey Chart');
  },

  async 'editing a sample'(s, page) {
    await s.editReport('Customers');
    await s.tab('Layout');
    const items = await page.evaluate(() => [...document.querySelectorAll('#body > div[id^="bodyfield"]')].map((i) => i.id));
    await s.select(items[0]);
    await s.dragItem('move a field', items[0], 'body', 10, 2);
    await s.subTab('styletabset', 'Font');
    await s.click('bold', '#boldfont');
    await s.click('bigger', '#upfont');
    await s.select(items[1], { add: true });
    await s.subTab('styletabset', 'Align');
    await s.click('align tops', '#altop');
    await s.save();
  },

  async 'recovering from mistakes'(s, page) {
    await s.editReport('OrderRegister');
    await s.tab('Layout');
    const item = await page.evaluate(() => document.querySelector('#body > div[id^="bodyfield"]').id);
    await s.select(item);
    await s.key('delete by mistake', 'Delete');
    await s.click('undo the delete', '#undobutton');
    await s.dragItem('drop in the wrong band', item, 'footer', 20, 0);
    await s.click('undo the move', '#undobutton');
    await s.addItem('label by mistake', { tab: 'Labels', label: 'Oops', add: '#addlabel' }, 'header', 300, 0);
    await s.click('undo the label', '#undobutton');
    await s.click('undo the adding', '#undobutton');
    await s.click('redo', '#redobutton');
    await s.click('undo again', '#undobutton');
    await s.exit();
  },
};

// Signs in and runs every journey in a browser context of its own size;
// resolves to the recorder.
export async function runJourneys(browser, server, { width = 1280, height = 800, only = null } = {}) {
  copySamples(server);
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const recorder = await ActionRecorder.attach(context, page);
  await page.goto(server.url);
  await signIn(page, 'root', 'orvandel-root');
  const steps = designerSteps(recorder, page, server);
  for (const [name, journey] of Object.entries(journeys)) {
    if (only && !only.includes(name)) continue;
    recorder.journey = name;
    await journey(steps, page);
  }
  await context.close();
  return recorder;
}

// The scripts and styles that a second load of the designer page fetches
// from the server again (a fresh browser, a sample open on its Layout tab):
// their addresses. A copy the browser keeps and uses without asking is no
// fetch; one it asks the server about (a 304) is.
export async function repeatLoadFetches(browser, server, { width = 1280, height = 800 } = {}) {
  copySamples(server);
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  // Every script and stylesheet the pages name, as the browser asks for it.
  const named = [];
  page.on('request', (request) => {
    if (['script', 'stylesheet'].includes(request.resourceType())) named.push(new URL(request.url()).pathname);
  });
  await page.goto(server.url);
  await signIn(page, 'root', 'orvandel-root');
  await Promise.all([page.waitForNavigation(), page.click('tr:has(a:text-is("Customers")) a[title="Edit Report"]')]);
  await page.goto(`${server.url}?mainpage=layout`);
  await page.waitForLoadState('load');
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  const fromCache = new Set();
  const fetched = [];
  cdp.on('Network.requestServedFromCache', (e) => fromCache.add(e.requestId));
  cdp.on('Network.responseReceived', (e) => {
    const type = e.type;
    if ((type === 'Script' || type === 'Stylesheet') && !e.response.fromDiskCache && !fromCache.has(e.requestId)) {
      fetched.push(new URL(e.response.url).pathname);
    }
  });
  await page.goto(`${server.url}?mainpage=layout`);
  await page.waitForLoadState('load');
  await sleep(300);
  await context.close();
  return { named, fetched };
}
