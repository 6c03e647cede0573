// Running reports in the browser: the report list's search, the PDF, CSV and
// Excel buttons of the list and of the preview (the downloads are real
// files), and the "Running..." indicator of a long run with its Cancel, on
// the list, the parameters page and the designer's Report Preview, which
// returns to a usable page and frees the run's database connection; closing
// the tab frees it too.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  collectProblems, launchBrowser, signIn, sourceDir, startServer, testDbSettings,
} from './harness.mjs';

let server;
let browser;
let context;
let page;
const problems = [];

// The sample Customers report made to read every row of the slow view of the
// test database (a row every ten milliseconds: minutes, unless it is
// stopped). With asked, it asks for a text first and shows it in its rows.
function slowReport(title, asked) {
  const customers = readFileSync(
    path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'), 'latin1');
  let text = customers
    .replace(/<name>Customers<\/name>/, `<name>${title}</name>`)
    .replace(/<comments>[^<]*<\/comments>/, '<comments>Rows that come slowly</comments>')
    .replace('<database>shop</database>', '<database>orv_runs</database>')
    .replace('<field>customers.name</field>', '<field>slow.n</field>')
    .replace('<tablename>customers</tablename>', '<tablename>slow</tablename>')
    .replaceAll('<table>customers</table>', '<table>slow</table>')
    .replace(/<name>(name|country|email)<\/name>/g, '<name>n</name>')
    // The pause is what makes the rows slow: the view computes it only when asked for.
    .replace('<name>city</name>', '<name>pause</name>');
  if (asked) {
    text = text
      .replace('  <parameters>\r\n  </parameters>', ['  <parameters>', '    <parameter>',
        '      <parametername>label</parametername>', '      <parametertext>Label</parametertext>',
        '      <parametertype>string</parametertype>', '      <parameterlookup></parameterlookup>',
        '    </parameter>', '  </parameters>'].join('\r\n'))
      .replace('    </fields>', ['    <parameter>', '      <name>label</name>', '      <position>',
        '      <x-pos>500</x-pos>', '      <y-pos>0</y-pos>', '      <width>60</width>',
        '      <height>18</height>', '      </position>', '      <style>',
        '      <font-name>Verdana</font-name>', '      <font-size>13</font-size>', '      </style>',
        '    </parameter>', '    </fields>'].join('\r\n'));
  }
  assert.ok(text.includes('orv_runs') && text.includes('<table>slow</table>'));
  return text;
}

// The sample Customers report made to show every number of the test
// database's sequence as a PDF, one to a page: twelve thousand pages, which
// the writer takes seconds over.
function pagesReport() {
  const text = readFileSync(
    path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'), 'latin1')
    .replace(/<name>Customers<\/name>/, '<name>Pages</name>')
    .replace('<output>html</output>', '<output>pdf</output>')
    .replace('<database>shop</database>', '<database>orv_runs</database>')
    .replace('<field>customers.name</field>', '<field>seq.n</field>')
    .replace('<tablename>customers</tablename>', '<tablename>seq</tablename>')
    .replaceAll('<table>customers</table>', '<table>seq</table>')
    .replace(/<name>(name|city|country|email)<\/name>/g, '<name>n</name>')
    .replace('<fields>\r\n    <height>8</height>', '<fields>\r\n    <height>200</height>');
  assert.ok(text.includes('<height>200</height>') && text.includes('<table>seq</table>'));
  return text;
}

before(async () => {
  server = await startServer({ settings: testDbSettings() });
  const reports = path.join(server.home, 'reports');
  mkdirSync(reports, { recursive: true });
  const samples = path.join(sourceDir, 'tests', 'fixtures', 'reports');
  for (const name of readdirSync(samples)) copyFileSync(path.join(samples, name), path.join(reports, name));
  writeFileSync(path.join(reports, 'Slow.xml'), slowReport('Slow', false), 'latin1');
  writeFileSync(path.join(reports, 'SlowAsked.xml'), slowReport('Slow Asked', true), 'latin1');
  writeFileSync(path.join(reports, 'Pages.xml'), pagesReport(), 'latin1');
  browser = await launchBrowser();
  context = await browser.newContext({ acceptDownloads: true });
  await watchProgress();
  page = await context.newPage();
  collectProblems(page, problems);
  await page.goto(server.url);
  await signIn(page, 'root', 'orvandel-root');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function follow(action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

async function toList() {
  await page.goto(server.url);
  assert.equal(await page.title(), 'Report Master List');
}

// The ids of the server's connections that run the slow view's query.
function slowQueries() {
  const socket = process.env.ORVANDEL_TESTDB_SOCKET;
  if (!socket) throw new Error('ORVANDEL_TESTDB_SOCKET not set (run scripts/test)');
  const out = execFileSync('mariadb', ['--no-defaults', `--socket=${socket}`, '-uroot', '-N', '-e',
    "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = 'orv_runs' AND " +
    "INFO LIKE 'SELECT%FROM%slow%' AND ID <> CONNECTION_ID()"], { encoding: 'utf8' });
  return out.split('\n').map((s) => s.trim()).filter(Boolean);
}

async function until(what, check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`${what}: not within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The one slow query's connection, once it runs.
const runningQuery = () => until('the run reaches the server', () => slowQueries()[0], 15000);
// Waits until that connection has left the server, and how long it took.
async function freed(id) {
  const start = Date.now();
  await until(`connection ${id} is freed`, () => !slowQueries().includes(id), 3000);
  return Date.now() - start;
}


// While a navigation waits for its answer, Playwright's evaluations wait for
// it too. The page tells what its indicator shows instead (a script of the
// test, in every page), and the mouse and keys reach it as a user's would.
const seen = { shown: false, text: '', cancelAt: null, ever: false };
async function watchProgress() {
  await context.exposeBinding('reportProgress', ({ page: from }, state) => {
    if (from !== page) return;
    Object.assign(seen, state);
    seen.ever ||= state.shown;
    seen.overlapped ||= state.shown && state.overlapping;
  });
  await context.addInitScript(() => {
    setInterval(() => {
      const box = document.getElementById('runprogress');
      const button = document.getElementById('runcancel');
      const r = button && button.getBoundingClientRect();
      const text = document.getElementById('runprogresstext');
      const t = text && text.getBoundingClientRect();
      window.reportProgress({
        // The text and the button side by side, whatever the report's stylesheet says.
        overlapping: !!(r && t && t.right > r.left),
        shown: !!box && getComputedStyle(box).display !== 'none',
        text: box ? document.getElementById('runprogresstext').textContent : '',
        cancelAt: r && r.width ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null,
      });
    }, 50);
  });
}
const progressText = async () => (seen.shown ? seen.text : '');
async function clickCancel() {
  const at = await until('the Cancel button shows', async () => seen.shown && seen.cancelAt, 2000);
  await page.mouse.click(at.x, at.y);
  await until('the indicator goes', async () => !seen.shown, 2000);
}
async function pressEscape() {
  await page.keyboard.press('Escape');
  await until('the indicator goes', async () => !seen.shown, 2000);
}

test('the search finds reports by name and description, and sorting keeps it', async () => {
  await toList();
  await page.fill('#searchedit', 'slow');
  await follow(() => page.press('#searchedit', 'Enter'));
  assert.equal(await page.textContent('#reportcount'), '2 reports found');
  assert.equal(await page.inputValue('#searchedit'), 'slow');
  // Found by the description alone.
  await page.fill('#searchedit', 'COME slowly');
  await follow(() => page.click('#searchbutton'));
  assert.equal(await page.textContent('#reportcount'), '2 reports found');
  await follow(() => page.click('#reportlist thead a[title="Sort By Author"]'));
  assert.match(page.url(), /search=COME%20slowly/);
  assert.equal(await page.textContent('#reportcount'), '2 reports found');
  assert.equal(await page.textContent('.reportdescription >> nth=0'), 'Rows that come slowly');
  await follow(() => page.click('#reportsearch a'));
  assert.ok(Number.parseInt(await page.textContent('#reportcount'), 10) > 2);
});

// The bytes of a download its action starts, saved under the name offered.
// The indicator shows while the file is made, and goes once it has come.
async function download(action) {
  seen.ever = false;
  const [file] = await Promise.all([page.waitForEvent('download'), action()]);
  await until('the indicator goes', async () => seen.ever && !seen.shown, 5000);
  const saved = path.join(server.home, `download-${file.suggestedFilename()}`);
  await file.saveAs(saved);
  return { name: file.suggestedFilename(), bytes: readFileSync(saved), saved };
}

function checkCsv({ name, bytes }) {
  assert.equal(name, 'Customers.csv');
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'a UTF-8 byte-order mark');
  const text = bytes.subarray(3).toString('utf8');
  const lines = text.split('\r\n');
  assert.equal(lines.length, 38, 'a header, 36 customers and the last line end');
  assert.match(lines[0], /^name,/);
  assert.match(text, /Am\u00e9lie Gagnon/);
}

function checkXlsx({ name, bytes, saved }) {
  assert.equal(name, 'Customers.xlsx');
  assert.equal(bytes.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
  // It opens: the workbook's sheet holds the customers.
  const sheet = execFileSync('unzip', ['-p', saved, 'xl/worksheets/sheet1.xml'], { encoding: 'utf8' });
  assert.match(sheet, /<t>Alice Thornton<\/t>/);
  assert.equal((sheet.match(/<row /g) || []).length, 37);
}

test('the list and the preview download real CSV, Excel and PDF files', async () => {
  await toList();
  const customers = page.locator('#reportlist tr.reportdetails').filter({
    has: page.locator('a[href*="reportname=Customers.xml"]'),
  });
  checkCsv(await download(() => customers.locator('a.outputlink', { hasText: 'CSV' }).click()));
  // The list is as it was.
  assert.equal(await page.title(), 'Report Master List');

  await follow(() => page.click('#reportlist a:text-is("Customers")'));
  assert.equal(await page.title(), 'Orvandel');
  checkXlsx(await download(() => page.click('#reportbuttons button:has-text("Excel")')));
  checkCsv(await download(() => page.click('#reportbuttons button:has-text("CSV")')));
  assert.ok(!seen.overlapped, 'the indicator is laid out on every page');

  // PDF, offered while the shipped renderer is there: shown or saved, it is a PDF.
  const pdfButton = page.locator('#reportbuttons button:has-text("PDF")');
  assert.equal(await pdfButton.count(), 1);
  const [answer] = await Promise.all([
    page.waitForResponse((r) => /outputformat/.test(r.request().postData() || ''), { timeout: 120000 }),
    pdfButton.click().catch(() => {}),
  ]);
  assert.equal(answer.headers()['content-type'], 'application/pdf');
  assert.equal(answer.headers()['content-disposition'], 'inline; filename="Customers.pdf"');
  // The browser shows it in its viewer; the list's link gives the same file.
  const pdf = await page.request.get(
    `${server.url}?reportname=Customers.xml&previewtype=print&outputformat=pdf`);
  assert.equal(pdf.headers()['content-type'], 'application/pdf');
  assert.equal((await pdf.body()).subarray(0, 5).toString('latin1'), '%PDF-');
  assert.deepEqual(problems, []);
});

// A run of the slow report that start begins (without waiting for it: it
// does not answer for minutes) shows the indicator at once, counting the
// seconds; Cancel frees its connection within a second and a half.
async function runCountingThenCancel(start) {
  await start();
  assert.match(await until('the indicator shows', progressText, 2000), /^Running\u2026 [01] s$/);
  const id = await runningQuery();
  await until('the seconds count', async () => /^Running\u2026 [2-9] s$/.test(await progressText()),
    5000);
  await clickCancel();
  const took = await freed(id);
  assert.ok(took < 1500, `freed in ${took} ms`);
}

test('a long run shows the indicator counting, and Cancel returns to a usable list', async () => {
  await toList();
  await runCountingThenCancel(
    () => page.click('#reportlist a:text-is("Slow")', { noWaitAfter: true }));
  // The same list, still working.
  assert.equal(await page.title(), 'Report Master List');
  await page.fill('#searchedit', 'customers');
  await follow(() => page.press('#searchedit', 'Enter'));
  assert.equal(await page.textContent('#reportcount'), '1 report found');
  assert.deepEqual(problems, []);
});

test('a PDF run shows the pages written so far, and Cancel stops it', async () => {
  await toList();
  const row = page.locator('#reportlist tr.reportdetails').filter({
    has: page.locator('a[href*="reportname=Pages.xml"]'),
  });
  await row.locator('a.outputlink', { hasText: 'PDF' }).click({ noWaitAfter: true });
  const written = async () => Number((/, (\d+) pages? written$/.exec(await progressText()) || [])[1]);
  await until('the pages written show', written, 60000);
  assert.match(await progressText(), /^Running\u2026 \d+ s, \d+ pages? written$/);
  await clickCancel();
  assert.equal(await page.title(), 'Report Master List');
  assert.deepEqual(problems, []);
});

test('the parameters page shows the indicator too, and Cancel keeps it usable', async () => {
  await toList();
  await follow(() => page.click('#reportlist a:text-is("SlowAsked")'));
  assert.equal(await page.title(), 'Set Parameters');
  await page.fill('input[name="Param0"]', 'asked');
  await page.click('a.mainbutton[title="Run Report"]', { noWaitAfter: true });
  await until('the indicator shows', progressText, 2000);
  const id = await runningQuery();
  // Escape is Cancel as well.
  await pressEscape();
  await freed(id);
  assert.equal(await page.title(), 'Set Parameters');
  assert.equal(await page.inputValue('input[name="Param0"]'), 'asked');
  // And it runs again from there.
  await page.press('input[name="Param0"]', 'Enter', { noWaitAfter: true });
  await until('the indicator shows', progressText, 2000);
  const again = await runningQuery();
  await clickCancel();
  await freed(again);
  assert.deepEqual(problems, []);
});

test('the designer\'s Report Preview shows the indicator, and Cancel keeps the designer usable',
  async () => {
    await toList();
    await follow(() => page.click('#reportlist a[href*="reportname=Slow.xml&reportoption=edit"]'));
    assert.equal(await page.title(), 'Report Create');
    await runCountingThenCancel(
      () => page.click('#programtoolbar a[title="View report preview"]', { noWaitAfter: true }));
    // The same designer, still working: a tab goes to that tab, not to a preview.
    assert.equal(await page.title(), 'Report Create');
    await follow(() => page.click('#maintablist a:text-is("Layout")'));
    assert.equal(await page.title(), 'Report Create');
    assert.equal(await page.inputValue('#mainpage'), 'layout');
    assert.deepEqual(problems, []);
  });

test('closing the tab of a run frees its connection', async () => {
  const tab = await context.newPage();
  tab.goto(`${server.url}?reportname=Slow.xml&previewtype=print`).catch(() => {});
  const id = await runningQuery();
  await tab.close();
  const took = await freed(id);
  assert.ok(took < 1500, `freed in ${took} ms`);
});
