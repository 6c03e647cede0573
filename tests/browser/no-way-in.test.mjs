// The chain from a read-only user to the server's files, replayed in the
// browser: clerk (SELECT on shop only) saves a report whose names carry
// markup; root opens it and views its source; a page on another port of the
// host sends root's browser to the working copy; the settings are asked to
// name /etc as the images folder; a visitor without a session asks for the
// pictures. No script runs, no setting changes, no file is served. And a
// report whose every style asks for another site makes the preview and the
// designer send no request there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { copyFileSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, signIn, testDbSettings, sourceDir, answered } from './harness.mjs';

let server;
let browser;
let clerk;  // the clerk's page
let root;   // root's page
const dialogs = [];  // every script dialog any page opened

// A server of "another site": another port of the same host. It serves the
// page that sends a visitor's browser to the working copy, and counts every
// request it gets.
let other;
let otherUrl = '';
const otherRequests = [];

before(async () => {
  server = await startServer({ settings: testDbSettings() });
  mkdirSync(path.join(server.home, 'reports'), { recursive: true });
  other = http.createServer((req, res) => {
    otherRequests.push(req.url);
    if (req.url === '/takeover.html') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<html><body><script>location = ${JSON.stringify(`${server.url}?programbutton=download`)};</script></body></html>`);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  otherUrl = `http://127.0.0.1:${other.address().port}`;
  browser = await launchBrowser();
  for (const [user, password] of [['clerk', 'clerk-pass'], ['root', 'orvandel-root']]) {
    const context = await browser.newContext();
    const page = await context.newPage();
    page.on('dialog', async (dialog) => {
      dialogs.push(`${user}: ${dialog.message()}`);
      await dialog.dismiss();
    });
    await page.goto(server.url);
    await signIn(page, user, password);
    if (user === 'clerk') clerk = page; else root = page;
  }
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (other ? other.close(resolve) : resolve()));
  await server?.stop();
});

// Posts fields as the page's own scripts would: from the page, with its
// session's change token.
async function postFrom(page, fields) {
  return page.evaluate(async (given) => {
    const token = document.querySelector('input[name="csrftoken"]')?.value || '';
    const body = new URLSearchParams({ ...given, csrftoken: token });
    const answer = await fetch(location.pathname, { method: 'POST', body });
    return { status: answer.status, text: await answer.text() };
  }, fields);
}

const settingsFile = () => readFileSync(path.join(server.home, 'settings.ini'), 'latin1');

// Waits until check() holds, or fails with what.
async function until(check, what, ms = 5000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`not within ${ms} ms: ${what}`);
}

test('the chain from a read-only user ends with no script run, no setting changed, no file served', async () => {
  // 1. clerk saves a report whose names carry markup, each through the
  // designer's own requests.
  const markup = '<img src=x onerror=alert(document.domain)>';
  const posts = [
    { createreport: 't', databasename: 'shop' },
    { newfieldtype: 'addtable', indexselector: 'customers' },
    { newfieldtype: 'addimage', imageselector: `x.png</image><x-pos>ANY</x-pos><image>${markup}` },
    { newfieldtype: 'special', fieldselect: `pageno${markup}` },
    { newfieldtype: 'label', labelname: `<script>alert('label')</script>${markup}` },
    { programbutton: 'savereport', reportfilename: 'Trap' },
  ];
  for (const fields of posts) {
    const answer = await postFrom(clerk, fields);
    assert.ok(answer.status < 500, `${JSON.stringify(fields)}: ${answer.status}`);
  }
  const saved = readFileSync(path.join(server.home, 'reports', 'Trap.xml'), 'latin1');

  // 2. root opens it and views its source: text, which runs nothing.
  await root.goto(server.url);
  const row = root.locator('#reportlist tr', { has: root.locator('text="Trap"') });
  await Promise.all([root.waitForNavigation(), row.locator('a[title="Edit Report"]').click()]);
  assert.equal(await root.title(), 'Report Create');
  const [source] = await Promise.all([
    root.waitForNavigation(),
    root.click('a[title="View report source"]'),
  ]);
  assert.equal(source.status(), 200);
  assert.match(source.headers()['content-type'], /^text\/plain/);
  assert.equal(source.headers()['x-content-type-options'], 'nosniff');
  assert.equal(await root.evaluate(() => document.contentType), 'text/plain');
  assert.match(await root.textContent('body'), /<report>/, 'the source shows as text');

  // 3. Back on the list, root visits a page on another port of the host that
  // sends the browser to the working copy: refused, nothing of it shown.
  await root.goto(`${server.url}?backtoreports=t`);
  assert.equal(await root.title(), 'Report Master List');
  const [takeover] = await Promise.all([
    root.waitForNavigation({ url: (u) => u.href.startsWith(server.url) }),
    root.goto(`${otherUrl}/takeover.html`),
  ]);
  assert.equal(takeover.status(), 403);
  assert.doesNotMatch(await root.content(), /<report>|&lt;report&gt;/);

  // 4. What the script would have done next: name /etc the images folder,
  // from root's own page. Refused.
  await root.goto(`${server.url}?programsettings=application`);
  const before = settingsFile();
  const settings = await postFrom(root, {
    savesettings: 't', programsettings: 'application', sessiontimeoutsetting: '20',
    reportlistpages: '25', imagespath: '../../../../../../etc/', reportspath: 'reports', princepath: '',
  });
  assert.match(settings.text, /lies outside the home folder/);
  assert.equal(settingsFile(), before);

  // 5. A visitor without a session asks for the server's files as pictures.
  symlinkSync('/etc/passwd', path.join(server.home, 'images', 'passwd.png'));
  for (const name of ['shadow', 'passwd', 'passwd.png', '..%2F..%2F..%2Fetc%2Fpasswd', 'red_close.png']) {
    const answer = await fetch(`${server.url.replace(/\/$/, '')}/images/${name}`);
    assert.equal(answer.status, 404, name);
    assert.doesNotMatch(await answer.text(), /root:/, name);
  }
  // Even root gets no file out of the folder through a link.
  const linked = await root.evaluate(async () => (await fetch('images/passwd.png')).status);
  assert.equal(linked, 404);

  assert.deepEqual(dialogs, [], 'no script of a report ran');
  assert.doesNotMatch(saved, /<img|<script|<x-pos>ANY/i, 'the file carries no markup from a value');
});

// Every style field of a report asks for a file of another site.
function evilReport(site) {
  const url = (what) => `url(${site}/${what})`;
  let text = readFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'), 'latin1');
  const style = (tag, what) => {
    text = text.replace(new RegExp(`<${tag}>[^<]*</${tag}>`, 'g'), `<${tag}>${url(what)}</${tag}>`);
  };
  style('font-name', 'font');
  style('font-size', 'size');
  style('x-pos', 'x');
  style('width', 'width');
  style('colour', 'colour');
  style('height', 'height');
  style('margintop', 'margin');
  style('reportunits', 'units');
  style('gridsize', 'grid.gif');
  // A colour, an alignment and a picture of every kind of item.
  text = text.replace(/<style>/g,
    `<style>\r\n      <fontcolour>0;background:${url('fontcolour')}</fontcolour>\r\n      <textalign>left;background:${url('align')}</textalign>`);
  text = text.replace('</header>',
    `    <imagefield>\r\n      <image>${site}/picture.png</image>\r\n      <position>\r\n      <x-pos>0</x-pos>\r\n      <y-pos>0</y-pos>\r\n      <width>20</width>\r\n      <height>20</height>\r\n      </position>\r\n      <style>\r\n      </style>\r\n    </imagefield>\r\n    <imagefield>\r\n      <image>${site}/stretched.png</image>\r\n      <stretchfit>YES</stretchfit>\r\n    </imagefield>\r\n    <box>\r\n      <boxwidth>${url('boxwidth')}</boxwidth>\r\n      <boxheight>10</boxheight>\r\n      <boxleft>0</boxleft>\r\n      <boxtop>0</boxtop>\r\n      <boxcolour>0;background:${url('box')}</boxcolour>\r\n    </box>\r\n  </header>`);
  return text;
}

test('a report whose every style asks for another site makes the preview and the designer ask for nothing', async () => {
  writeFileSync(path.join(server.home, 'reports', 'Styles.xml'), evilReport(otherUrl), 'latin1');
  copyFileSync(path.join(sourceDir, 'www', '20x20.gif'), path.join(server.home, 'images', 'grid.gif'));
  const seen = [];
  const watch = (request) => { if (request.url().startsWith(otherUrl)) seen.push(request.url()); };
  root.on('request', watch);
  otherRequests.length = 0;
  const blocked = [];
  const consoleWatch = (message) => { if (/Content Security Policy/.test(message.text())) blocked.push(message.text()); };
  root.on('console', consoleWatch);

  // The preview, as the report list runs it.
  await root.goto(`${server.url}?reportname=Styles.xml&previewtype=print`);
  assert.match(await root.textContent('body'), /Customer List/);
  await root.waitForLoadState('networkidle');
  // The designer's layout of it.
  await root.goto(`${server.url}?backtoreports=t`);
  const row = root.locator('#reportlist tr', { has: root.locator('text="Styles"') });
  await Promise.all([root.waitForNavigation(), row.locator('a[title="Edit Report"]').click()]);
  await answered(root, () => root.click('#maintablist a:text("Layout")'));
  await root.waitForLoadState('networkidle');
  // Give anything late the time to show.
  await new Promise((r) => setTimeout(r, 500));
  root.off('request', watch);
  root.off('console', consoleWatch);
  assert.deepEqual(seen, [], 'the browser asked the other site for nothing');
  assert.deepEqual(otherRequests, [], 'the other site was asked for nothing');
  // Not even an attempt that the page's policy had to stop.
  assert.deepEqual(blocked, []);
});
