// A newcomer's journeys through the designer on the demo database shop, each
// one test from the sign-in page, with the real pages, clicks, drags and keys:
//   1. clerk designs the order report from nothing (three linked tables and
//      the journey's own table of tax rates; body fields; a group on the
//      customer with its sum; a grand total; a formula with tax; a numeric
//      parameter in the record criteria; a pie chart of the amount per
//      customer; "Page N of M" in the page header and footer), saves it,
//      runs it from the list, pages through the preview and gets the PDF;
//   2. clerk opens it again, renames the formula (the layout and the
//      criteria follow), undoes the rename, redoes it and saves;
//   3. root renames a column of the tax table: the Fix Fields tab repairs
//      the report, which runs again.
// Every step leaves a screenshot (and the PDFs their pages as pictures) in
// $ORVANDEL_SCREENSHOTS, else in "screenshots/journeys" beside the server
// program. No page of a journey may show a script error, a console error or
// a failed request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, signIn, testDbSettings, testDbPort, collectProblems, serverBin, eventually, answered } from './harness.mjs';
import { dragBy, pointOf } from './designer-harness.mjs';

const shots = process.env.ORVANDEL_SCREENSHOTS || path.join(path.dirname(serverBin), 'screenshots', 'journeys');
const reportName = 'Customer Orders';
const taxTable = 'journey_tax_rates';

let server;
let browser;

// SQL as the database's administrator; the journeys' own table is made
// before the server starts and dropped at the end.
function sql(statement) {
  execFileSync('mariadb', ['--no-defaults', '-h127.0.0.1', `-P${testDbPort()}`, '-uroot',
    '-porvandel-root', 'shop', '-e', statement], { stdio: ['ignore', 'pipe', 'pipe'] });
}

before(async () => {
  mkdirSync(shots, { recursive: true });
  sql(`DROP TABLE IF EXISTS ${taxTable}; ` +
    `CREATE TABLE ${taxTable} (country VARCHAR(40) NOT NULL PRIMARY KEY, rate DECIMAL(5,2) NOT NULL) ` +
    'ENGINE=InnoDB DEFAULT CHARSET=latin1; ' +
    `INSERT INTO ${taxTable} SELECT DISTINCT country, 10 + LENGTH(country) FROM customers`);
  server = await startServer({ settings: testDbSettings() });
  mkdirSync(path.join(server.home, 'reports'), { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  sql(`DROP TABLE IF EXISTS ${taxTable}`);
});

// One journey: a browser of its own (no cookies yet, so the sign-in page
// comes first), its page and the helpers that drive it.
async function journey(number) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const problems = collectProblems(page);
  page.on('popup', (popup) => collectProblems(popup, problems));
  let step = 0;
  const j = {
    page,
    problems,
    async shot(name) {
      step += 1;
      const file = `${number}-${String(step).padStart(2, '0')}-${name}.png`;
      await page.screenshot({ path: path.join(shots, file), fullPage: true });
    },
    // One of the page's own links or posts, and its answer.
    async follow(action) {
      try {
        await answered(page, action);
      } catch (error) {
        error.message += `\nproblems: ${JSON.stringify(problems)}`;
        throw error;
      }
    },
    click(selector) {
      return j.follow(() => page.click(selector));
    },
    tab(caption) {
      return j.click(`#maintablist a:text-is("${caption}")`);
    },
    async close() {
      await context.close();
      assert.deepEqual(problems, [], 'no script error, console error or failed request');
    },
  };
  await page.goto(server.url);
  assert.equal(await page.title(), 'Orvandel Login Page');
  await j.shot('sign-in');
  return j;
}

// The items of the Layout tab.
const itemField = (page, item, word) => page.inputValue(`[name="${item}${word}"]`);
// The item just added: the one in the drop box above the report header.
const newItem = (page) => page.evaluate(() => {
  const waiting = [...document.querySelectorAll('#header > div[id^="header"]')]
    .filter((item) => document.querySelector(`[name="${item.id}y"]`)?.value === '-45');
  return waiting.length ? waiting[waiting.length - 1].id : '';
});
// Drags an item by its top-left corner to (x, y) of a band (the band's own pixels).
async function dragItemTo(page, id, band, x, y) {
  const from = await pointOf(page, `#${id}`, 6, 6);
  const box = await page.locator(`#${band}`).boundingBox();
  await dragBy(page, from, box.x + 1 + x + 6 - from.x, box.y + 1 + y + 6 - from.y, { steps: 8 });
}
// Adds an item with the field toolbar's Add (the page posts the moves made so
// far with it) and drags it into place; gives the item's name.
async function addItem(j, tab, option, { summary, add }, band, x, y) {
  const { page } = j;
  if ((await page.textContent('#fieldtabset li.selected')).trim() !== tab) {
    await j.click(`#fieldtabset a:text-is("${tab}")`);
  }
  if (option) await page.selectOption('#fieldselect', option);
  if (summary) await page.selectOption('#summarytype', summary);
  await j.click(add);
  const id = await newItem(page);
  assert.ok(id, `${option || add} waits in the drop box`);
  await dragItemTo(page, id, band, x, y);
  assert.equal(await itemField(page, id, 'section'), band, `${id} dropped into ${band}`);
  return id;
}

// The text of each page of a PDF (pdftotext), and its page count (pdfinfo);
// its first and last pages are kept as pictures beside the screenshots.
function pdfPages(bytes, name) {
  const file = path.join(shots, `${name}.pdf`);
  writeFileSync(file, bytes);
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const count = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  for (const [first, last] of [[1, 1], [count, count]]) {
    execFileSync('pdftoppm', ['-png', '-r', '60', '-f', String(first), '-l', String(last), file,
      path.join(shots, `${name}-page`)]);
  }
  // The pages that hold a picture (the chart): pdfimages lists one line each.
  const images = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).split('\n').slice(2)
    .map((line) => Number(line.trim().split(/\s+/)[0])).filter((n) => n > 0);
  // The pages drawn in colour (a chart drawn as paths): pixels of strong
  // colour in each page rasterised small, read from pdftoppm's plain PPM.
  const colourPixels = [];
  for (let p = 1; p <= count; p++) {
    const ppm = execFileSync('pdftoppm', ['-r', '30', '-f', String(p), '-l', String(p), file]);
    let at = 0;
    for (let fields = 0; fields < 4; at++) if (ppm[at] === 0x0a || ppm[at] === 0x20) fields++;
    let n = 0;
    for (let i = at; i + 2 < ppm.length; i += 3) {
      const [r, g, b] = [ppm[i], ppm[i + 1], ppm[i + 2]];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 80) n++;
    }
    colourPixels.push(n);
  }
  const colourPages = colourPixels.map((n, i) => (n > 200 ? i + 1 : 0)).filter((n) => n > 0);
  return { count, pages: text.split('\f').slice(0, count), imagePages: [...new Set(images)], colourPages };
}

// The PDF the browser receives after action (Chromium shows it in its viewer,
// which keeps the bytes to itself: the answer is taken on its way in).
async function pdfOf(j, action) {
  const { page } = j;
  let bytes = null;
  const take = async (route) => {
    const response = await route.fetch();
    if (response.headers()['content-type'] === 'application/pdf') bytes = await response.body();
    await route.fulfill({ response });
  };
  const url = new URL(server.url);
  const isForm = (u) => u.origin === url.origin && u.pathname === url.pathname;
  await page.route(isForm, take);
  try {
    await action();
    const deadline = Date.now() + 30000;
    while (!bytes && Date.now() < deadline) await page.waitForTimeout(50);
  } finally {
    await page.unroute(isForm, take);
  }
  assert.ok(bytes, 'a PDF was answered');
  return bytes;
}

// Runs the report from the list with its parameter; resolves to the answer
// of the run (the preview page, or the PDF).
async function runFromList(j, minimum) {
  const { page } = j;
  await j.click(`#reportlist a:text-is("${reportName}")`);
  assert.equal(await page.title(), 'Set Parameters');
  await page.fill('input[name="Param0"]', String(minimum));
  await j.shot('parameters');
}

test('clerk designs the order report, runs it, pages through it and prints it', async () => {
  const j = await journey(1);
  const { page } = j;
  await signIn(page, 'clerk', 'clerk-pass');
  assert.equal(await page.title(), 'Report Master List');
  await j.click('a[title="Create"]');
  await j.shot('choose-database');
  await j.click('#databasetable a:text-is("shop")');

  // Tables: three of the shop, linked, and the rates by country.
  for (const table of ['customers', 'orders', 'order_lines', taxTable]) {
    await page.selectOption('#indexselector', table);
    await j.click('a[title="Add Table"]');
  }
  await j.click('#linkingtabset a:text-is("Linking")');
  for (const [from, to, join] of [['customers.customer_id', 'orders.customer_id', 'join'],
    ['orders.order_id', 'order_lines.order_id', 'join'], ['customers.country', `${taxTable}.country`, 'left']]) {
    await page.selectOption('#linkfromselector', from);
    await page.selectOption('#linktoselector', to);
    await page.selectOption('#linktypeselector', join);
    await j.click('#addlink');
  }
  // The rates' box under the customers'; the diagram keeps it with the next post.
  const customers = await page.locator('#customers').boundingBox();
  const rates = await pointOf(page, `#${taxTable}header`, 10, null);
  await dragBy(page, rates, customers.x + 10 - rates.x, customers.y + customers.height + 40 - rates.y);
  await j.click('#linkingtabset a:text-is("Tools")');
  await j.click('a[title="Validate Linking"]');
  assert.match(await page.textContent('#createreportpanel'), /No Errors Found/);
  const moved = await page.locator(`#${taxTable}`).boundingBox();
  assert.ok(Math.abs(moved.x - customers.x) <= 2 && moved.y > customers.y + customers.height, 'the box stays where it was dropped');
  await j.shot('tables-linked');

  // Fields: the line's amount and the amount with tax, written with the
  // formula toolbar; the parameter; the record criteria that use both.
  await j.tab('Fields');
  const editor = '#formulaeditor';
  const addField = async (field) => {
    await page.selectOption('#indexselector', field);
    await page.click('a[title="Add Database Field"]');
    await page.waitForFunction((f) => document.getElementById('formulaeditor').value.includes(`{${f}}`), field);
  };
  await page.fill('#formulanameedit', 'Amount');
  await j.follow(() => page.press('#formulanameedit', 'Enter'));
  await addField('order_lines.quantity');
  await page.type(editor, ' * ');
  await addField('order_lines.unit_price');
  await j.click('a[title="Test Formula"]');
  assert.equal(await page.textContent('#formulaerror'), 'No errors found.');
  await j.click('a[title="Save Formula"]');
  await j.click('a[title="Cancel Changes"]');
  await j.click('a[title="Create New Formula"]');
  await page.fill('#formulanameedit', 'Amount With Tax');
  await j.follow(() => page.press('#formulanameedit', 'Enter'));
  await page.type(editor, 'Round({Amount} * (1 + ');
  await addField(`${taxTable}.rate`);
  await page.type(editor, ' / 100), 2)');
  await j.click('a[title="Save Formula"]');
  assert.equal(await page.locator('#reporterror').count(), 0);
  await j.shot('formula-with-tax');

  await j.click('.formulatabsetouter a:text("Parameters")');
  await page.fill('#formulanameedit', 'Min Amount');
  await j.click('a[title="Create Parameter"]');
  await page.selectOption('#parametertypeselector', 'numeric');
  await page.fill(editor, 'Smallest line amount');
  await j.click('a[title="Save Parameter"]');
  await j.click('.formulatabsetouter a:text("Criteria")');
  await page.fill(editor, '{Amount} >= {Min Amount}');
  await j.click('a[title="Test Criteria"]');
  assert.equal(await page.textContent('#formulaerror'), 'No errors found.');
  await j.click('a[title="Save Criteria"]');
  await j.shot('criteria');

  // Report settings: pages in the preview, page header and footer.
  await j.click('a[title="Manage report settings"]');
  await page.check('#splitpreview');
  await page.check('#pageheaderfooter');
  await j.shot('settings');
  await j.click('a[title="Save the report settings"]');

  // Layout: the group on the customer first, so the graph can draw per group.
  await j.tab('Layout');
  await j.click('#fieldtabset a:text-is("Groups")');
  await page.selectOption('#tableselector', 'customers.name');
  await j.click('#creategroup');
  const groupHeader = await page.evaluate(() => document.querySelector('.reportgroup[id$="header"]').id);
  const groupFooter = groupHeader.replace(/header$/, 'footer');

  // The pie chart of the amount per customer, its preview drawn from the data.
  await j.tab('Graphs');
  await page.fill('#graphnameedit', 'Amount per customer');
  await j.click('a[title="Create graph"]');
  await page.click('a[title="Pie Chart"]');
  // The link's script runs a moment after the click: the tab posts what it chose.
  await eventually(() => page.inputValue('#graphtype'), 'pie');
  await j.click('.graphtabsetouter a:text("Data")');
  await page.selectOption('#graphgroupselector', 'customers.name');
  await page.selectOption('#graphfieldselector', 'Amount');
  await page.selectOption('#graphsummaryselector', 'sum');
  await page.selectOption('#graphlabelselector', 'customers.name');
  await page.waitForFunction(() => /^Drawn from the report's data/.test(document.getElementById('graphpreviewnote').textContent));
  await j.shot('graph');
  await j.click('a[title="Save Graph"]');

  await j.tab('Layout');
  // Room in the report footer for the grand total and the chart, in the page
  // header for the column captions.
  await dragBy(page, await pointOf(page, '#footer > .sectionresizer', 300, null), 0, 300);
  await dragBy(page, await pointOf(page, '#pageheader > .sectionresizer', 300, null), 0, 20);
  const items = {};
  const label = async (text, band, x, y) => {
    if ((await page.textContent('#fieldtabset li.selected')).trim() !== 'Labels') {
      await j.click('#fieldtabset a:text-is("Labels")');
    }
    await page.fill('#labelname', text);
    return addItem(j, 'Labels', '', { add: '#addlabel' }, band, x, y);
  };
  items.title = await label(reportName, 'header', 0, 0);
  items.customer = await addItem(j, 'Data', 'customers.name', { summary: 'data', add: '#adddata' }, groupHeader, 0, 0);
  const columns = [['orders.order_id', 'Order', 0], ['orders.order_date', 'Date', 100],
    ['order_lines.quantity', 'Quantity', 220], ['order_lines.unit_price', 'Price', 320]];
  for (const [field, , at] of columns) {
    items[field] = await addItem(j, 'Data', field, { summary: 'data', add: '#adddata' }, 'body', at, 0);
  }
  items.amount = await addItem(j, 'Formulas', 'Amount', { summary: 'data', add: '#addformula' }, 'body', 440, 0);
  items.withTax = await addItem(j, 'Formulas', 'Amount With Tax', { summary: 'data', add: '#addformula' }, 'body', 560, 0);
  items.customerSum = await addItem(j, 'Formulas', 'Amount', { summary: 'sum', add: '#addformula' }, groupFooter, 440, 0);
  items.grandTotal = await addItem(j, 'Formulas', 'Amount', { summary: 'sum', add: '#addformula' }, 'footer', 440, 0);
  for (const [, caption, at] of [...columns, [null, 'Amount', 440], [null, 'With tax', 560]]) {
    await label(caption, 'pageheader', at, 20);
  }
  await label('Grand total', 'footer', 300, 0);
  items.pageOfHeader = await addItem(j, 'Specials', 'pageof', { add: '#addspecial' }, 'pageheader', 540, 0);
  items.pageOfFooter = await addItem(j, 'Specials', 'pageof', { add: '#addspecial' }, 'pagefooter', 540, 0);
  await page.selectOption('#graphselect', 'Amount per customer');
  await j.click('a[title="Add Graph"]');
  items.chart = await newItem(page);
  await dragItemTo(page, items.chart, 'footer', 0, 40);
  // Big enough to read: its corner dragged out.
  await dragBy(page, await pointOf(page, `#${items.chart}`, -2, -2), 300, 160);
  await j.click('#savebutton');

  // The title large and bold, with room for it; room for the customer's name.
  const idOf = (band, text) => page.evaluate(([b, t]) => [...document.querySelectorAll(`#${b} > div.layoutitem`)]
    .filter((e) => e.textContent.trim() === t).map((e) => e.id), [band, text]);
  const [title] = await idOf('header', reportName);
  await page.click(`#${title}`);
  for (let i = 0; i < 5; i++) await page.click('#upfont');
  await page.click('#boldfont');
  await page.waitForFunction((id) => document.querySelector(`[name="${id}fontsize"]`).value === '18' &&
    document.querySelector(`[name="${id}bold"]`).value === 'true', title);
  await dragBy(page, await pointOf(page, `#${title}`, -2, -2), 300, 8);
  const [customer] = await idOf(groupHeader, 'customers.name');
  await dragBy(page, await pointOf(page, `#${customer}`, -2, null), 200, 0);
  await j.click('#savebutton');
  // The numbers and their captions to the right: chosen with Shift-click,
  // aligned on the Align tab.
  const numbers = [];
  for (const [band, text] of [['body', 'order_lines.quantity'], ['body', 'order_lines.unit_price'],
    ['body', 'Amount'], ['body', 'Amount With Tax'], [groupFooter, 'Sum(Amount)'], ['footer', 'Sum(Amount)'],
    ['pageheader', 'Quantity'], ['pageheader', 'Price'], ['pageheader', 'Amount'], ['pageheader', 'With tax']]) {
    numbers.push(...await idOf(band, text));
  }
  assert.equal(numbers.length, 10);
  await page.click(`#${numbers[0]}`);
  for (const id of numbers.slice(1)) await page.click(`#${id}`, { modifiers: ['Shift'] });
  await j.click('#styletabset a:text-is("Align")');
  await page.click('#alignright');
  await page.waitForFunction((ids) => ids.every((id) => document.querySelector(`[name="${id}textalign"]`).value === 'right'),
    numbers);
  await page.keyboard.press('Escape');
  await j.click('#savebutton');
  await j.shot('layout');

  // Save As, then the list.
  await j.click('a[title="Save to new report"]');
  await j.shot('save-as');
  await page.fill('#reportfilename', reportName);
  await j.click('#menutoolbar a:text-is("Save")');
  assert.equal(await page.title(), 'Report Master List');

  // Run from the list with the parameter, and page through the preview.
  await runFromList(j, 300);
  await j.click('a[title="Run Report"]');
  const count = Number((await page.textContent('#reportbuttons')).match(/of (\d+)/)[1]);
  assert.ok(count >= 3, `pages of the preview: ${count}`);
  const current = () => page.inputValue('#pagenumberedit');
  const showing = () => page.evaluate(() => [...document.querySelectorAll('[id^="page"]')]
    .filter((e) => /^page\d+$/.test(e.id) && getComputedStyle(e).display !== 'none').map((e) => e.id));
  assert.match(await page.textContent('#page1'), new RegExp(reportName));
  await j.shot('preview-page-1');
  await page.click('a[title="Next Page"]');
  await page.waitForFunction(() => document.getElementById('pagenumberedit').value === '2');
  assert.deepEqual(await showing(), ['page2']);
  assert.match(await page.textContent('#page2'), new RegExp(`Page 2 of ${count}`), 'the page header says its number');
  await j.shot('preview-page-2');
  await page.click('a[title="Last Page"]');
  await page.waitForFunction((n) => document.getElementById('pagenumberedit').value === String(n), count);
  assert.match(await page.textContent(`#page${count}`), /Grand total/);
  assert.equal(await page.locator(`#page${count} img`).count(), 1, 'the chart on the last page');
  await j.shot('preview-last-page');
  await page.keyboard.press('ArrowLeft');
  await eventually(() => current(), String(count - 1));
  await j.click('input[name="cancelpreview"]');
  assert.equal(await page.title(), 'Report Master List');

  // The PDF: the report's output set to PDF in its settings, saved, run again.
  await j.click(`a[title="Edit Report"][href*="${encodeURIComponent(reportName)}"]`);
  await j.click('a[title="Manage report settings"]');
  await page.selectOption('#outputoption', 'pdf');
  await j.click('a[title="Save the report settings"]');
  await j.click('a[title="Update Published Report"]');
  assert.equal(await page.title(), 'Report Master List');
  await runFromList(j, 300);
  const pdfBytes = await pdfOf(j, () => page.click('a[title="Run Report"]'));
  const pdf = pdfPages(pdfBytes, '1-report');
  assert.ok(pdf.count >= 3, `pages of the PDF: ${pdf.count}`);
  pdf.pages.forEach((text, i) => {
    assert.equal((text.match(new RegExp(`Page ${i + 1} of ${pdf.count}`, 'g')) || []).length, 2,
      `page ${i + 1} says its number in its header and its footer`);
    assert.match(text, /Order\s+Date\s+Quantity\s+Price\s+Amount\s+With tax/, `captions on page ${i + 1}`);
  });
  assert.match(pdf.pages[0], new RegExp(reportName));
  assert.match(pdf.pages[pdf.count - 1], /Grand total/);
  // The chart on the last page, drawn as paths by the built-in writer: no picture.
  assert.deepEqual(pdf.imagePages, [], 'no picture');
  assert.deepEqual(pdf.colourPages, [pdf.count], 'the chart on the last page');
  await j.close();
});

// The texts of a band's items as the Layout tab shows them.
const bandTexts = (page, band) => page.evaluate((b) => [...document.querySelectorAll(`#${b} > div.layoutitem`)]
  .filter((e) => getComputedStyle(e).display !== 'none').map((e) => e.textContent.trim()), band);
const savedReport = () => readFileSync(path.join(server.home, 'reports', `${reportName}.xml`), 'latin1');

test('clerk renames the formula, undoes and redoes the rename, and saves', async () => {
  const j = await journey(2);
  const { page } = j;
  await signIn(page, 'clerk', 'clerk-pass');
  await j.click(`a[title="Edit Report"][href*="${encodeURIComponent(reportName)}"]`);
  assert.equal(await page.textContent('#maintablist li.selected'), 'Tables');
  assert.equal(await page.getAttribute('#undobutton', 'aria-disabled'), 'true', 'a report opened has nothing to undo');

  await j.tab('Fields');
  await page.selectOption('#formulaselector', 'Amount');
  await j.click('a[title="Rename Formula"]');
  assert.equal(await page.inputValue('#formulanameedit'), 'Amount');
  await page.fill('#formulanameedit', 'Line Amount');
  await j.follow(() => page.press('#formulanameedit', 'Enter'));
  const definitions = () => page.textContent('#definitionlist');
  assert.match(await definitions(), /Line Amount/);
  assert.match(await definitions(), /Round\(\{Line Amount\} \* \(1 \+ \{journey_tax_rates\.rate\} \/ 100\), 2\)/);
  await j.shot('renamed');
  await j.click('.formulatabsetouter a:text("Criteria")');
  assert.equal(await page.inputValue('#formulaeditor'), '{Line Amount} >= {Min Amount}');
  await j.tab('Layout');
  const renamed = { body: ['Line Amount', 'Amount With Tax'], footer: ['Sum(Line Amount)'] };
  const formulaTexts = async () => ({
    body: (await bandTexts(page, 'body')).filter((t) => /Amount/.test(t)),
    footer: (await bandTexts(page, 'footer')).filter((t) => /Amount\)?$/.test(t) && t !== 'Amount With Tax'),
  });
  assert.deepEqual(await formulaTexts(), renamed);
  await j.shot('layout-renamed');

  // Undo with the toolbar's button: the old name everywhere.
  await j.click('#undobutton');
  assert.deepEqual(await formulaTexts(), { body: ['Amount', 'Amount With Tax'], footer: ['Sum(Amount)'] });
  assert.equal(await page.getAttribute('#redobutton', 'title'), 'Redo the change undone last (Ctrl+Shift+Z)');
  await j.shot('undone');
  await j.tab('Fields');
  assert.equal(await page.inputValue('#formulaeditor'), '{Amount} >= {Min Amount}');
  // Redo with the keys, outside the editor: the new name again.
  await page.locator('#formulaeditor').blur();
  await j.follow(() => page.keyboard.press('Control+Shift+Z'));
  assert.equal(await page.inputValue('#formulaeditor'), '{Line Amount} >= {Min Amount}');
  assert.equal(await page.getAttribute('#redobutton', 'aria-disabled'), 'true');
  await j.shot('redone');

  await j.click('a[title="Update Published Report"]');
  assert.equal(await page.title(), 'Report Master List');
  const saved = savedReport();
  assert.match(saved, /<formulaname>Line Amount<\/formulaname>/);
  assert.match(saved, /<graphdata>Line Amount<\/graphdata>/, 'the pie draws the renamed formula');
  assert.doesNotMatch(saved, /&#123;Amount&#125;|<formulaname>Amount<\/formulaname>/);
  await j.close();
});

test('root renames a column of the tax table; Fix Fields repairs the report, which runs again', async () => {
  sql(`ALTER TABLE ${taxTable} RENAME COLUMN rate TO vat_rate`);
  const j = await journey(3);
  const { page } = j;
  await signIn(page, 'root', 'orvandel-root');
  await j.click(`a[title="Edit Report"][href*="${encodeURIComponent(reportName)}"]`);
  assert.match(await page.textContent('#reporterror'), new RegExp(`Error 601 : Fields/tables not found; ${taxTable}\\.rate`));
  await j.shot('fields-not-found');
  await j.click('#linkingtabset a:text-is("Fix Fields")');
  assert.equal(await page.inputValue('#fielderror'), `${taxTable}.rate`);
  await j.click('a[title="Get Field Info"]');
  assert.match(await page.textContent('#fieldinfoouter'), /Formula : Amount With Tax/);
  await page.selectOption('#datafields', 'vat_rate');
  await j.shot('fix-fields');
  await j.click('#fixfields a[title="Update"]');
  assert.equal(await page.locator('#reporterror').count(), 0, 'nothing is missing any more');
  assert.equal(await page.locator('#linkingtabset a:text-is("Fix Fields")').count(), 0);
  await j.tab('Fields');
  await j.click('.formulatabsetouter a:text("Formulas")');
  assert.match(await page.textContent('#definitionlist'), /\{journey_tax_rates\.vat_rate\}/);
  await j.shot('repaired');
  await j.click('a[title="Update Published Report"]');
  assert.equal(await page.title(), 'Report Master List');

  await runFromList(j, 300);
  const pdf = pdfPages(await pdfOf(j, () => page.click('a[title="Run Report"]')), '3-report');
  assert.ok(pdf.count >= 3);
  assert.match(pdf.pages[0], /Amélie Gagnon[\s\S]*598\.56/, 'the amount with tax, from the renamed column');
  assert.deepEqual(pdf.colourPages, [pdf.count], 'the chart of the renamed formula');
  await j.close();
});
