// Shared set-up of the browser tests: a real Orvandel server on a fresh home
// folder and a free loopback port, and headless Chromium driven by Playwright.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '..', '..');

// The server program under test; its folder holds the tests' screenshots.
export const serverBin = process.env.ORVANDEL_BIN || path.join(sourceDir, 'build', 'test', 'orvandel');

function serverProgram() {
  if (!existsSync(serverBin)) throw new Error(`server program not found: ${serverBin} (set ORVANDEL_BIN)`);
  return serverBin;
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('chromium not found on PATH (set CHROMIUM)');
}

// Starts the server; resolves to { url, home, setupCode, output, signal, stop, kill }.
// setupCode() is the set-up code the server printed on its console (while
// unconfigured), output() all it printed, signal(name) sends it a signal. A
// home given is shared with other servers and stays when this one stops;
// without one, the server has a fresh home of its own. www: the static files
// served (this checkout's www/ unless given).
export async function startServer({ settings = '', extraArgs = [], home: sharedHome = '', www = path.join(sourceDir, 'www') } = {}) {
  const home = sharedHome || mkdtempSync(path.join(tmpdir(), 'orvandel-browser-'));
  if (settings) writeFileSync(path.join(home, 'settings.ini'), settings);
  const child = spawn(serverProgram(),
    ['--home', home, '--www', www, '--listen', '127.0.0.1',
      '--port', '0', ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start: ${output}`)), 20000);
    const onData = (data) => {
      output += data;
      const m = output.match(/listening on (https?:\/\/\S+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (d) => { output += d; });
    child.on('exit', (code) => reject(new Error(`server exited (${code}): ${output}`)));
  });
  return {
    url,
    home,
    setupCode() {
      const codes = [...output.matchAll(/Set-up code: (\S+)/g)];
      return codes.length ? codes[codes.length - 1][1] : '';
    },
    output: () => output,
    signal: (name) => child.kill(name),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      if (!sharedHome) rmSync(home, { recursive: true, force: true });
    },
    // Ends the process at once, as a crash or a lost machine would.
    async kill() {
      child.kill('SIGKILL');
      await new Promise((r) => child.once('exit', r));
    },
  };
}

// extraArgs: more of Chromium's switches (a test CA to trust, for one).
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

// Asserts that read() comes to give expected (deep equality), reading it
// again until it does or five seconds have passed: a page acts on a key or a
// click a moment later (a "javascript:" link runs after the click returns,
// a handler may wait for the next frame), so a state after an action is
// never read just once.
export async function eventually(read, expected, message) {
  const wanted = JSON.stringify(expected);
  const deadline = Date.now() + 5000;
  let value = await read();
  while (JSON.stringify(value) !== wanted && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    value = await read();
  }
  assert.deepStrictEqual(value, expected, message);
}

// Runs an action of a page (a click, a key) and waits until its answer is
// shown: the designer takes a designer page in place (its root element's
// "data-shown" changes), any other answer replaces the document. Either way
// the document is then complete.
export async function answered(page, action, { timeout = 30000 } = {}) {
  const mark = () => {
    document.documentElement.dataset.waitedFrom = document.documentElement.dataset.shown || '-';
  };
  await page.evaluate(mark).catch(() => {});
  await action();
  const deadline = Date.now() + timeout;
  for (;;) {
    const done = await page.evaluate(() => {
      const root = document.documentElement;
      const replaced = root.dataset.waitedFrom === undefined;
      const inPlace = !replaced && (root.dataset.shown || '-') !== root.dataset.waitedFrom;
      return (replaced || inPlace) && document.readyState === 'complete';
    }).catch(() => false);
    if (done) return;
    if (Date.now() > deadline) throw new Error('no answer was shown after the action');
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
}

// The number of pages the preview's page counter knows (1 for a report
// shown without the counter). The page scripts are modules: their state is
// reached by importing the module in the page from the address the page
// loaded it by, which gives the page's own instance.
export function previewPageCount(page) {
  return page.evaluate(async () => {
    const script = document.querySelector('script[type="module"][src*="preview.js"]');
    return script ? (await import(script.src)).pageCount() : 1;
  });
}

// The private test database's port (scripts/test-db); the tests need it.
export function testDbPort() {
  const port = process.env.ORVANDEL_TESTDB_PORT;
  if (!port) throw new Error('ORVANDEL_TESTDB_PORT not set (run scripts/test)');
  return port;
}

// The settings.ini text of an installation that uses the test database.
export function testDbSettings() {
  return `[MySQL]\r\nDriver=mysql-5\r\nHost=127.0.0.1\r\nPort=${testDbPort()}\r\n`;
}

// Signs in through the sign-in page the browser is showing.
export async function signIn(page, user, password) {
  await page.fill('#username', user);
  await page.fill('input[name="userother"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="login"]')]);
}

// Collects the problems of a page of the real server into a list: script
// errors, console errors, answers of 400 or more and requests that failed.
// The browser's own failed loads (its favicon request, which the server does
// not answer) show only as console messages and are left out, and so are
// requests the page itself cut off by leaving (a picture still loading when
// a post answers).
export function collectProblems(page, problems = []) {
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.url()}: ${response.status()}`);
  });
  page.on('requestfailed', (request) => {
    if (request.failure()?.errorText !== 'net::ERR_ABORTED') {
      problems.push(`${request.url()}: ${request.failure()?.errorText}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`${page.url()}: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' && !/Failed to load resource/.test(message.text())) {
      problems.push(`${page.url()}: ${message.text()}`);
    }
  });
  return problems;
}

// A designer session for the tests of one file (before and after them): the
// server on the test database (settings adds to its settings.ini), Chromium
// with one page signed in as the administrator, and the script errors of that
// page and of the pop-ups it opens (page errors, console errors, answers of
// 400 and above). ready(session) runs once all is set up.
export function designerSession({ width = 1280, height = 900, settings = '', ready = () => {} } = {}) {
  const session = { server: null, browser: null, page: null, errors: [] };
  const watch = (p) => collectProblems(p, session.errors);
  before(async () => {
    session.server = await startServer({ settings: testDbSettings() + settings });
    mkdirSync(path.join(session.server.home, 'reports'), { recursive: true });
    session.browser = await launchBrowser();
    session.page = await session.browser.newPage({ viewport: { width, height } });
    watch(session.page);
    session.page.on('popup', watch);
    await session.page.goto(session.server.url);
    await signIn(session.page, 'root', 'orvandel-root');
    ready(session);
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.stop();
  });
  return session;
}

// The text of the working copy in the one session folder of home that holds one.
export function workingCopyOf(home) {
  const sessions = path.join(home, 'sessions');
  const folder = readdirSync(sessions).find((n) => existsSync(path.join(sessions, n, 'TempReport.xml')));
  return readFileSync(path.join(sessions, folder, 'TempReport.xml'), 'latin1');
}
