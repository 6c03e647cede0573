// What Chromium meets, with its own request headers: a large report page
// comes compressed in a coding Chromium offered, and quickly (the library's
// own Brotli at its slowest setting took seconds for such a page); a long
// report shows its first rows while the server still works on the rest;
// static files are kept by the browser and asked for again by their version.
// The figures themselves are the benchmark's (bench/e2e_bench).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  collectProblems, launchBrowser, signIn, sourceDir, startServer, testDbSettings,
} from './harness.mjs';

let server;
let browser;
let page;
const problems = [];

// The sample Customers report on a table of the run tests' database, in the
// table's own order: every number of orv_runs.seq (12,000 rows) with a
// formula of 300 spaces beside it, a page of some megabytes; or the rows of
// the slow view that come a few at a time.
function report(table, fields) {
  const customers = readFileSync(
    path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'), 'latin1');
  const text = customers
    .replace('<database>shop</database>', '<database>orv_runs</database>')
    .replace('<sort>\r\n<field>customers.name</field>\r\n</sort>', '')
    .replace('<tablename>customers</tablename>', `<tablename>${table}</tablename>`)
    .replaceAll('<table>customers</table>', `<table>${table}</table>`)
    .replace(/<name>(name|country|email|city)<\/name>/g, (m, f) => `<name>${fields[f]}</name>`);
  assert.ok(text.includes(`<table>${table}</table>`) && !text.includes('customers.name'));
  return text;
}

function withFormula(text) {
  return text
    .replace('  <formulae>\r\n  </formulae>', ['  <formulae>', '    <formula>',
      '      <formulaname>pad</formulaname>', '      <formulatext>space(300)</formulatext>',
      '    </formula>', '  </formulae>'].join('\r\n'))
    .replace('    </fields>', ['    <formula>', '      <name>pad</name>', '      <position>',
      '      <x-pos>500</x-pos>', '      <y-pos>0</y-pos>', '      <width>60</width>',
      '      <height>18</height>', '      </position>', '    </formula>', '    </fields>'].join('\r\n'));
}

// The ids of the server's connections that read the wide slow rows.
function wideQueries() {
  const socket = process.env.ORVANDEL_TESTDB_SOCKET;
  if (!socket) throw new Error('ORVANDEL_TESTDB_SOCKET not set (run scripts/test)');
  const out = execFileSync('mariadb', ['--no-defaults', `--socket=${socket}`, '-uroot', '-N', '-e',
    "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = 'orv_runs' AND " +
    "INFO LIKE 'SELECT%FROM%widerows%' AND ID <> CONNECTION_ID()"], { encoding: 'utf8' });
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

before(async () => {
  server = await startServer({ settings: testDbSettings() });
  const reports = path.join(server.home, 'reports');
  mkdirSync(reports, { recursive: true });
  const numbers = report('seq', { name: 'n', country: 'n', email: 'n', city: 'n' });
  assert.ok(withFormula(numbers).includes('<formulatext>space(300)</formulatext>'));
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'),
    path.join(reports, 'Customers.xml'));
  writeFileSync(path.join(reports, 'Numbers.xml'), withFormula(numbers), 'latin1');
  writeFileSync(path.join(reports, 'Wide.xml'),
    report('widerows', { name: 'n', country: 'n', email: 'wide', city: 'pause' }), 'latin1');
  browser = await launchBrowser();
  page = await browser.newPage();
  collectProblems(page, problems);
  await page.goto(server.url);
  await signIn(page, 'root', 'orvandel-root');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('a large report page comes compressed, and as quickly as uncompressed, with Chromium\'s ' +
  'own Accept-Encoding', async () => {
  const url = `${server.url}?reportname=Numbers.xml&previewtype=print`;
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const browserMs = [];
  const plainMs = [];
  let response;
  for (let i = 0; i < 3; i++) {
    [response] = await Promise.all([
      page.waitForResponse((r) => r.url().includes('reportname=Numbers.xml')),
      page.goto(url),
    ]);
    browserMs.push(await page.evaluate(() => {
      const [navigation] = performance.getEntriesByType('navigation');
      return navigation.responseEnd - navigation.requestStart;
    }));
    // The same page asked for without compression, beside it.
    const start = Date.now();
    const plain = await page.request.get(url, { headers: { 'Accept-Encoding': 'identity' } });
    assert.equal(plain.headers()['content-encoding'], undefined);
    assert.ok((await plain.body()).length > 4000000);
    plainMs.push(Date.now() - start);
  }
  assert.equal(await page.title(), 'Orvandel');
  assert.match(await page.textContent('#reportstatus'), /^12000 records in [0-9.]+ seconds$/);
  const offered = (await response.request().allHeaders())['accept-encoding'];
  const coding = response.headers()['content-encoding'];
  assert.ok(['zstd', 'br', 'gzip'].includes(coding), `Content-Encoding: ${coding}`);
  assert.ok(offered.split(',').map((s) => s.trim()).includes(coding),
    `${coding} is not in Chromium's Accept-Encoding: ${offered}`);
  const sent = (await response.request().sizes()).responseBodySize;
  const shown = (await page.content()).length;
  assert.ok(shown > 4000000, `a page of ${shown} characters`);
  assert.ok(sent < shown / 8, `${sent} bytes sent for ${shown} characters`);
  // Compressing costs the page next to nothing (the library's own Brotli at
  // its slowest setting took seconds for it).
  assert.ok(median(browserMs) < 2 * median(plainMs) + 300,
    `compressed ${browserMs.join(', ')} ms, uncompressed ${plainMs.join(', ')} ms`);
  assert.deepEqual(problems, []);
});

test('a long report shows its first rows while the rest are still being read', async () => {
  // Not awaited: the run goes on for minutes unless it is left.
  page.goto(`${server.url}?reportname=Wide.xml&previewtype=print`, { waitUntil: 'commit' })
    .catch(() => {});
  await until('the first rows show', async () =>
    (await page.locator('div.groupbody').count().catch(() => 0)) >= 10, 15000);
  // The run has not ended: its counts, which come last, are not there yet,
  // and the server still reads the rows.
  assert.equal(await page.locator('#reportstatus').count(), 0);
  assert.equal(wideQueries().length, 1);
  // Leaving the page ends the run and frees its connection.
  await page.goto(server.url);
  assert.equal(await page.title(), 'Report Master List');
  await until('the run\'s connection is freed', () => wideQueries().length === 0, 5000);
});

test('static files are kept by the browser for good under their version, and by their tag at plain addresses', async () => {
  const asked = [];
  const watch = (request) => {
    if (request.url().endsWith('/preview.css')) asked.push(new URL(request.url()).pathname);
  };
  page.on('request', watch);
  await page.goto(`${server.url}?reportname=Customers.xml&previewtype=print`).catch(() => {});
  await page.goto(`${server.url}?reportname=Numbers.xml&previewtype=print`);
  await until('preview.css is named twice', async () => asked.length >= 2, 5000);
  page.off('request', watch);
  // The pages name it under the version of the program's files.
  assert.match(asked[asked.length - 1], /^\/static\/[0-9a-f]{32}\/preview\.css$/);
  const versioned = await page.request.get(new URL(asked[asked.length - 1], server.url).href);
  assert.equal(versioned.status(), 200);
  assert.equal(versioned.headers()['cache-control'], 'public, max-age=31536000, immutable');
  // The plain address is asked for again with the version of the copy kept.
  const file = await page.request.get(`${server.url}preview.css`);
  assert.equal(file.headers()['cache-control'], 'no-cache');
  assert.ok(file.headers()['last-modified']);
  const tag = file.headers()['etag'];
  assert.match(tag || '', /^"[0-9a-f]+-[0-9a-f]+(-[a-z]+)?"$/);
  const again = await page.request.get(`${server.url}preview.css`, { headers: { 'If-None-Match': tag } });
  assert.equal(again.status(), 304);
});
