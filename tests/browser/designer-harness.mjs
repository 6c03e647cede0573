// Harness of the tests that drive the page scripts on pages of their own. A
// small HTTP server serves the pages the real server wrote (fixture-pages.mjs
// has it write them, on the test database) at the form URL's folder beside
// the static files of www/, as the real server does, so the pages' relative
// references ("toolbar.js", "corner.gif", "images/...") resolve the same way.
//
// The form URL is "/". A post to it, or a link to it with a query, is answered
// by a short page; the tests read what was sent from the request. The colour
// selector ("?pickcolour=t&group=...") is answered with the selector the
// server wrote for the group "GROUP", given the group asked for.
import { before, after } from 'node:test';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { collectProblems, launchBrowser } from './harness.mjs';
import { writeFixturePages } from './fixture-pages.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const www = path.resolve(here, '..', '..', 'www');

const types = {
  '.html': 'text/html; charset=UTF-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.gif': 'image/gif',
  '.png': 'image/png',
};

async function firstFile(candidates) {
  for (const file of candidates) {
    try {
      return { file, data: await readFile(file) };
    } catch { /* try the next */ }
  }
  return null;
}

function answer(res, status, type, body) {
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
  res.end(body);
}

async function handle(fixtures, req, res) {
  const url = new URL(req.url, 'http://fixture');
  if (url.pathname === '/') {
    if (req.method === 'GET' && url.searchParams.get('pickcolour')) {
      const page = await readFile(path.join(fixtures, 'colours.html'), 'latin1');
      const group = (url.searchParams.get('group') || '').replace(/[^A-Za-z0-9]/g, '');
      answer(res, 200, types['.html'], Buffer.from(page.replace('value="GROUP"', `value="${group}"`), 'latin1'));
      return;
    }
    req.resume();
    req.on('end', () => answer(res, 200, types['.html'],
      '<!DOCTYPE html><html><head><title>Answer</title></head><body><p>answered</p></body></html>'));
    return;
  }
  if (url.pathname === '/favicon.ico') {
    answer(res, 204, 'image/x-icon', '');
    return;
  }
  // The program's files under their version ("static/<version>/toolbar.js"),
  // as the real server names them.
  const name = decodeURIComponent(url.pathname.slice(1)).replace(/^static\/[0-9a-f]+\//, '');
  if (name.includes('..')) {
    answer(res, 404, 'text/plain', 'not found');
    return;
  }
  const candidates = name.startsWith('images/')
    ? [path.join(www, 'defaults', name)]
    : [path.join(fixtures, name), path.join(www, name)];
  const found = await firstFile(candidates);
  if (!found) {
    answer(res, 404, 'text/plain', 'not found');
    return;
  }
  answer(res, 200, types[path.extname(name)] || 'application/octet-stream', found.data);
}

// Starts the server of the pages in the folder fixtures on a free loopback
// port; resolves to { url, stop }.
export async function startFixtureServer(fixtures) {
  const server = createServer((req, res) => {
    handle(fixtures, req, res).catch((e) => answer(res, 500, 'text/plain', String(e)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Waits until the page has drawn a frame (the drag library moves things in
// animation frames).
export async function nextFrame(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

// The centre of an element, or a point at the given offsets from its
// top-left corner (negative offsets count from the right or bottom).
export async function pointOf(page, selector, dx = null, dy = null) {
  const box = await page.locator(selector).boundingBox();
  if (!box) throw new Error(`${selector} is not shown`);
  const x = dx === null ? box.x + box.width / 2 : dx >= 0 ? box.x + dx : box.x + box.width + dx;
  const y = dy === null ? box.y + box.height / 2 : dy >= 0 ? box.y + dy : box.y + box.height + dy;
  return { x, y };
}

// Drags with the mouse from a point by (dx, dy) in steps; during() runs
// before the button is let go, with the pointer at the end point.
export async function dragBy(page, from, dx, dy, { steps = 6, alt = false, during } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  if (alt) await page.keyboard.down('Alt');
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(from.x + (dx * i) / steps, from.y + (dy * i) / steps);
  }
  await nextFrame(page);
  if (during) await during();
  await page.mouse.up();
  if (alt) await page.keyboard.up('Alt');
}

// The form fields a request posted, by name (the first of each name, as the
// server reads them).
export function postedFields(request) {
  const fields = {};
  for (const [name, value] of new URLSearchParams(request.postData() || '')) {
    if (!(name in fields)) fields[name] = value;
  }
  return fields;
}

// Waits until the page shows the short page the form URL answers (a post
// of the page's form, or one of its own in the background, taken as the
// whole document).
export function answerShown(page) {
  return page.waitForFunction(() => document.title === 'Answer' && document.readyState === 'complete');
}

// The toolbars' buttons are "javascript:" links, which the browser runs a
// moment after the click: reads until the value is the one expected (or two
// seconds have passed) and returns the last value read.
export async function settled(page, read, expected) {
  const wanted = JSON.stringify(expected);
  const deadline = Date.now() + 2000;
  let value = await read();
  while (JSON.stringify(value) !== wanted && Date.now() < deadline) {
    await page.waitForTimeout(20);
    value = await read();
  }
  return value;
}

// Has the server write the pages, and starts Chromium and the page server for
// the tests of one file (before and after them). open(name) opens a page in a
// new tab and gives the page with the list of its problems (see
// collectProblems of harness.mjs).
export function designerPages() {
  const pages = {
    browser: null,
    server: null,
    folder: null,
    async open(name, { width = 1200, height = 1000 } = {}) {
      const page = await pages.browser.newPage({ viewport: { width, height } });
      const problems = collectProblems(page);
      await page.goto(pages.server.url + name);
      return { page, problems };
    },
  };
  before(async () => {
    pages.folder = mkdtempSync(path.join(tmpdir(), 'orvandel-pages-'));
    await writeFixturePages(pages.folder);
    pages.browser = await launchBrowser();
    pages.server = await startFixtureServer(pages.folder);
  }, { timeout: 60000 });
  after(async () => {
    await pages.browser?.close();
    await pages.server?.stop();
    if (pages.folder) rmSync(pages.folder, { recursive: true, force: true });
  });
  return pages;
}
