// The designer's Fields and Graphs tabs in the browser, served by the real
// server on the test database: a formula written with the formula toolbar
// (a function and a field inserted at the caret), tested and saved; a
// parameter and the record criteria that use it; a graph created, its type
// and data chosen while the preview follows, and saved; then the report run
// with its parameter, showing the formula's values and the chart. The
// report opened for this already has an item of the graph and of the
// formula in its layout, where the Layout tab would place them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { answered, collectProblems, eventually, launchBrowser, signIn, startServer, testDbSettings } from './harness.mjs';

let server;
let browser;
let page;
const problems = [];
const shots = process.env.ORVANDEL_SCREENSHOTS || '';

const position = (x, y, width, height) => `      <position>\r\n      <x-pos>${x}</x-pos>\r\n` +
  `      <y-pos>${y}</y-pos>\r\n      <width>${width}</width>\r\n      <height>${height}</height>\r\n` +
  '      </position>\r\n';

// Parts by supplier: grouped by the supplier's name, the chart of the
// suppliers in the report header, each part with its price and the formula.
const partsChart = [
  '<?xml version="1.0"?>', '<report>', '<name>Parts Chart</name>', '<author>root</author>',
  '<database>orv_design</database>', '<output>html</output>', '<reportunits>mm</reportunits>',
  '  <structure>', '    <table>', '      <tablename>suppliers</tablename>', '      <link>',
  '        <linktable>parts</linktable>', '        <linkfield>supplier_id</linkfield>',
  '        <thisfield>supplier_id</thisfield>', '        <jointype>join</jointype>', '      </link>',
  '    </table>', '    <table>', '      <tablename>parts</tablename>', '    </table>',
  '  </structure>', '  <groups>', '    <group>', '      <table>suppliers</table>',
  '      <field>name</field>', '    <groupheader>', '    <height>8</height>', '    <datafield>',
  '      <name>name</name>', '      <table>suppliers</table>',
  position(0, 0, 200, 18).trimEnd(), '    </datafield>', '    </groupheader>',
  '    <groupfooter>', '    <height>2</height>', '    </groupfooter>', '    </group>',
  '  </groups>', '  <header>', '    <height>75</height>', '    <graph>',
  '      <name>Supplier Prices</name>', position(0, 0, 400, 260).trimEnd(), '    </graph>',
  '  </header>', '  <body>', '    <fields>', '    <height>8</height>', '    <datafield>',
  '      <name>name</name>', '      <table>parts</table>', position(20, 0, 160, 18).trimEnd(),
  '    </datafield>', '    <formula>', '      <name>Price With Tax</name>',
  position(200, 0, 80, 18).trimEnd(), '    </formula>', '    </fields>', '  </body>',
  '</report>', ''].join('\r\n');

before(async () => {
  server = await startServer({ settings: testDbSettings() });
  const reports = path.join(server.home, 'reports');
  mkdirSync(reports, { recursive: true });
  writeFileSync(path.join(reports, 'Parts Chart.xml'), partsChart, 'latin1');
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  collectProblems(page, problems);
  await page.goto(server.url);
  await signIn(page, 'root', 'orvandel-root');
  // Opened for editing as a user does, by the report list's Edit link.
  await Promise.all([
    page.waitForNavigation(),
    page.click('a[title="Edit Report"][href*="reportname=Parts%20Chart.xml"]'),
  ]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const shot = async (name) => {
  if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
};

async function follow(action) {
  await answered(page, action);
}

// The toolbars' buttons are "javascript:" links, run a moment after the click.
async function until(read, expected, what) {
  const deadline = Date.now() + 3000;
  let value = await read();
  while (JSON.stringify(value) !== JSON.stringify(expected) && Date.now() < deadline) {
    await page.waitForTimeout(20);
    value = await read();
  }
  assert.deepEqual(value, expected, what);
}

const editor = () => page.evaluate(() => {
  const e = document.getElementById('formulaeditor');
  return { text: e.value, caret: e.selectionStart, focused: document.activeElement === e };
});

test('a formula is written with the toolbar, tested and saved', async () => {
  await follow(() => page.click('#maintablist a:text("Fields")'));
  assert.equal(await page.textContent('.formulatabsetouter li.selected'), 'Formulas (0)');
  await page.fill('#formulanameedit', 'Price With Tax');
  // Return in the name box creates the formula.
  await follow(() => page.press('#formulanameedit', 'Enter'));
  assert.equal(await page.textContent('#formulaselecttoolbar .tooltext'), 'Price With Tax');
  assert.deepEqual(await editor(), { text: '', caret: 0, focused: true });

  // A function: its name and parentheses, the caret between them.
  await follow(() => page.click('#formulatoolbar a:text("Functions By Name")'));
  await page.selectOption('#functionselector', 'Round()');
  await page.click('a[title="Add Function"]');
  await until(editor, { text: 'Round()', caret: 6, focused: true }, 'the function at the caret');
  // A field, at the caret inside them; the typed text after it.
  await follow(() => page.click('#formulatoolbar a:text("Fields")'));
  assert.equal((await editor()).text, 'Round()', 'the unsaved text stays on a toolbar tab change');
  await page.click('#formulaeditor');
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowLeft');
  await page.selectOption('#indexselector', 'parts.price');
  await page.click('a[title="Add Database Field"]');
  await until(editor, { text: 'Round({parts.price})', caret: 19, focused: true },
    'the field at the caret');
  await page.keyboard.type(' * 1.2, 2');
  assert.equal((await editor()).text, 'Round({parts.price} * 1.2, 2)');

  await follow(() => page.click('a[title="Test Formula"]'));
  assert.equal(await page.textContent('#formulaerror'), 'No errors found.');
  assert.equal((await editor()).text, 'Round({parts.price} * 1.2, 2)');
  await shot('fields-formula-tested');
  await follow(() => page.click('a[title="Save Formula"]'));
  assert.equal(await page.locator('#reporterror').count(), 0);
  assert.equal(await page.textContent('.formulatabsetouter li.selected'), 'Formulas (1)');

  // A broken text shows its error when tested, and is not saved.
  await page.fill('#formulaeditor', 'Round({parts.price} * 1.2, 2');
  await follow(() => page.click('a[title="Test Formula"]'));
  assert.match(await page.textContent('#reporterror'), /Error 217 : Mismatched brackets; \{Price With Tax\}/);
  await follow(() => page.click('a[title="Cancel Changes"]'));
  assert.match(await page.textContent('#definitionlist'), /Round\(\{parts\.price\} \* 1\.2, 2\)/);
  // A double click on the list opens the formula.
  await follow(() => page.dblclick('#definitionlist tr[data-name="Price With Tax"]'));
  assert.equal((await editor()).text, 'Round({parts.price} * 1.2, 2)');
});

test('a parameter and the record criteria that use it', async () => {
  await follow(() => page.click('.formulatabsetouter a:text("Parameters (0)")'));
  await page.fill('#formulanameedit', 'Min Price');
  await follow(() => page.click('a[title="Create Parameter"]'));
  await page.selectOption('#parametertypeselector', 'numeric');
  await page.fill('#formulaeditor', 'Parts from this price');
  await follow(() => page.click('a[title="Save Parameter"]'));
  assert.equal(await page.inputValue('#parametertypeselector'), 'numeric');
  assert.equal(await page.textContent('.formulatabsetouter li.selected'), 'Parameters (1)');
  await shot('fields-parameter');

  // The prompt is one line.
  assert.equal(await page.locator('#formulaeditor').evaluate((box) => box.tagName), 'INPUT');

  await follow(() => page.click('.formulatabsetouter a:text("Criteria")'));
  // The parameter is offered in the insert list beside the fields.
  await page.fill('#formulaeditor', '{parts.price} >= ');
  await page.selectOption('#indexselector', 'Min Price');
  await page.click('a[title="Add Database Field"]');
  await eventually(() => page.inputValue('#formulaeditor'), '{parts.price} >= {Min Price}',
    'the parameter inserted at the caret');
  await follow(() => page.click('a[title="Test Criteria"]'));
  assert.equal(await page.textContent('#formulaerror'), 'No errors found.');
  await follow(() => page.click('a[title="Save Criteria"]'));
  assert.equal(await page.inputValue('#formulaeditor'), '{parts.price} >= {Min Price}');
  await shot('fields-criteria');
});

// The preview as shown: the picture's bytes (as a short digest) and the note.
const preview = () => page.evaluate(async () => {
  const image = document.getElementById('graphpreview');
  if (!image.getAttribute('src') || !image.complete || !image.naturalWidth) return null;
  const bytes = new Uint8Array(await (await fetch(image.src)).arrayBuffer());
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return {
    digest: Array.from(digest.slice(0, 8)).join('.'),
    width: image.naturalWidth,
    note: document.getElementById('graphpreviewnote').textContent,
  };
});

async function nextPreview(before, what) {
  const deadline = Date.now() + 5000;
  let now = await preview();
  while ((!now || now.digest === before?.digest) && Date.now() < deadline) {
    await page.waitForTimeout(50);
    now = await preview();
  }
  assert.ok(now && now.digest !== before?.digest, `the preview changes: ${what}`);
  return now;
}

test('a graph is made while its preview follows, and saved', async () => {
  await follow(() => page.click('#maintablist a:text("Graphs")'));
  await page.fill('#graphnameedit', 'Supplier Prices');
  await follow(() => page.click('a[title="Create graph"]'));
  assert.equal(await page.textContent('#graphmastertoolbar .tooltext'), 'Supplier Prices');
  let shown = await nextPreview(null, 'first drawing');
  assert.equal(shown.width, 400);
  assert.match(shown.note, /^Sample values/);

  await page.click('a[title="Bar Chart"]');
  shown = await nextPreview(shown, 'bar chart');
  assert.equal(await page.inputValue('#graphtype'), 'bar');
  assert.equal(await page.getAttribute('#barchart', 'class'), 'currentgraph');

  await follow(() => page.click('.graphtabsetouter a:text("Data")'));
  assert.equal(await page.inputValue('#graphtype'), 'bar', 'kept on the way to another tab');
  shown = await nextPreview(null, 'drawn again on the new tab');
  await page.selectOption('#graphgroupselector', 'suppliers.name');
  await page.selectOption('#graphsummaryselector', 'sum');
  await page.selectOption('#graphlabelselector', 'suppliers.name');
  await page.selectOption('#graphfieldselector', 'parts.price');
  shown = await nextPreview(shown, 'the report\'s data');
  // The criteria wait for their parameter, so the preview shows every supplier.
  await until(async () => /^Drawn from the report's data: 2 points .*without the record criteria/
    .test((await preview())?.note), true, 'drawn from the data');
  await follow(() => page.click('.graphtabsetouter a:text("Titles")'));
  shown = await nextPreview(null, 'titles tab');
  // A typed title: drawn once typing pauses.
  await page.type('#graphlabeltop', 'Prices by supplier');
  shown = await nextPreview(shown, 'a title');
  assert.equal(await page.inputValue('#graphheader'), 'Prices by supplier');
  await shot('graphs-titles');
  await follow(() => page.click('a[title="Save Graph"]'));
  assert.equal(await page.locator('#reporterror').count(), 0);
  assert.equal(await page.inputValue('#graphselector'), 'Supplier Prices');
  assert.equal(await page.locator('#graphpreview').count(), 0, 'the form is closed');
  // Opened again, it holds what was saved.
  await follow(() => page.click('a[title="Edit Graph"]'));
  assert.equal(await page.inputValue('#graphdata'), 'parts.price');
  assert.equal(await page.inputValue('#graphheader'), 'Prices by supplier');
  await nextPreview(null, 'opened again');
  await shot('graphs-saved');
});

test('the report runs with its parameter, its formula and its chart', async () => {
  await follow(() => page.click('a[title="View report preview"]'));
  assert.equal(await page.title(), 'Set Parameters');
  // The form a number takes stands beside its field.
  assert.equal(await page.textContent('input[name="Param0"] + .parameterform'), 'a number, e.g. -1234.5');
  await page.fill('input[name="Param0"]', '0.15');
  await follow(() => page.click('a[title="Run Report"]'));
  assert.equal(await page.title(), 'Orvandel');
  const text = await page.textContent('body');
  assert.match(text, /Acme/);
  assert.match(text, /Bolt/);
  assert.match(text, /0\.24/, 'the formula\'s value');
  assert.doesNotMatch(text, /Nut/, 'the criteria leave out the cheaper part');
  const chart = page.locator('img[alt="Supplier Prices"]');
  assert.equal(await chart.count(), 1);
  await page.waitForFunction(() => {
    const image = document.querySelector('img[alt="Supplier Prices"]');
    return image && image.complete && image.naturalWidth > 0;
  });
  assert.equal(await chart.evaluate((image) => image.naturalWidth), 400);
  await shot('report-with-chart');
  assert.deepEqual(problems, []);
});
