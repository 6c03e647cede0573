// Three servers sharing one home folder behind a real nginx that sends each
// request to the next server in turn (round-robin, as a load balancer does):
// a browser signs in, designs a report, saves and runs it while each of its
// requests goes to another server than the one before (nginx names the
// server in a response header); a settings save through one is seen by each
// server; one server is killed in the middle and the next requests are
// answered by the others without anything of the design being lost.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, mkdirSync, copyFileSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, signIn, testDbSettings, testDbPort, collectProblems, eventually, sourceDir } from './harness.mjs';
import { dragBy, pointOf } from './designer-harness.mjs';

const nginxBin = '/usr/sbin/nginx';
const reportName = 'Cluster Customers';

let home;
let work;
let servers = [];
let nginx;
let proxyUrl;
let browser;

// A free loopback port: bound, and given back.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The application's requests (the pages and their posts; everything else is
// a static file) of the browser sessions through the proxy, in the order the
// browser sent them, each with the server nginx named in X-Upstream. nginx
// picks the server as the request's head arrives (request buffering off) and
// each session waits for one page before it asks for the next, so this is
// the order nginx picked in.
const routed = [];
const isPageUrl = (url) => url.startsWith(proxyUrl) && new URL(url).pathname === '/';
function recordRoutes(context) {
  context.on('request', (request) => {
    if (!isPageUrl(request.url())) return;
    const uri = request.url().slice(proxyUrl.length - 1);
    // Read at once: the context may be closed before the test looks.
    routed.push(request.response().then(async (response) => {
      const tried = response ? ((await response.headerValue('x-upstream')) ?? '').split(/, */).filter(Boolean) : [];
      return { uri, status: response?.status() ?? 0, tried, upstream: tried[tried.length - 1] ?? '' };
    }, () => ({ uri, status: 0, tried: [], upstream: '' })));
  });
}

// What became of routed requests from..to: the servers nginx tried, the one
// that answered (the last tried) and the status; a request with no answer
// has neither.
const routes = (from, to) => Promise.all(routed.slice(from, to));

// Each request that went to the same server as one of the gap requests
// before it (with three servers in turn, gap 2 finds none; with two, gap 1).
function repeats(list, gap) {
  return list.flatMap((r, i) => list.slice(Math.max(0, i - gap), i).filter((p) => p.upstream === r.upstream)
    .map((p) => `${p.uri} then ${r.uri} both by ${r.upstream}`));
}

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'orvandel-cluster-'));
  writeFileSync(path.join(home, 'settings.ini'), testDbSettings());
  mkdirSync(path.join(home, 'reports'), { recursive: true });
  for (const name of ['Customers.xml', 'OrderLines.xml']) {
    copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', name), path.join(home, 'reports', name));
  }
  for (let i = 0; i < 3; i++) servers.push(await startServer({ home }));

  work = mkdtempSync(path.join(tmpdir(), 'orvandel-nginx-'));
  const port = await freePort();
  const upstreams = servers.map((s) => `    server ${new URL(s.url).host} max_fails=1 fail_timeout=600s;`).join('\n');
  writeFileSync(path.join(work, 'nginx.conf'), `
worker_processes 1;
pid ${work}/nginx.pid;
error_log ${work}/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path ${work}/body;
  proxy_temp_path ${work}/proxy;
  fastcgi_temp_path ${work}/fastcgi;
  uwsgi_temp_path ${work}/uwsgi;
  scgi_temp_path ${work}/scgi;
  # Bodies and answers stay in memory: the workers need not write the folder.
  client_body_buffer_size 8m;
  client_max_body_size 8m;
  # The pages have a round-robin of their own: static files, asked for in
  # parallel as a page loads, would otherwise take turns in between and two
  # pages in a row could meet the same server. No keep-alive to the servers:
  # each request is a fresh pick. A server that failed stays out for the
  # rest of the test, so the survivors keep strict turns.
  upstream pages {
${upstreams}
  }
  upstream files {
${upstreams}
  }
  server {
    listen 127.0.0.1:${port};
    proxy_http_version 1.1;
    proxy_set_header Host $http_host;
    proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
    proxy_buffering off;
    proxy_request_buffering off;
    proxy_read_timeout 120s;
    # A server that is gone: the request goes to the next one.
    proxy_next_upstream error timeout;
    # Every server tried, the one that answered last.
    add_header X-Upstream $upstream_addr always;
    location = / {
      proxy_pass http://pages;
    }
    location / {
      proxy_pass http://files;
    }
  }
}
`);
  nginx = spawn(nginxBin, ['-p', work, '-e', path.join(work, 'error.log'), '-c', path.join(work, 'nginx.conf'),
    '-g', 'daemon off;'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  nginx.stderr.on('data', (d) => { said += d; });
  proxyUrl = `http://127.0.0.1:${port}/`;
  await eventually(async () => {
    try {
      return (await fetch(proxyUrl)).status;
    } catch {
      return `nginx not answering yet: ${said}`;
    }
  }, 200, 'nginx answers');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (nginx && nginx.exitCode === null) {
    nginx.kill('SIGTERM');
    await new Promise((r) => nginx.once('exit', r));
  }
  for (const server of servers) await server.stop();
  if (home) rmSync(home, { recursive: true, force: true });
  if (work) rmSync(work, { recursive: true, force: true });
});

// The designer's item waiting in the drop box above the report header.
const newItem = (page) => page.evaluate(() => {
  const waiting = [...document.querySelectorAll('#header > div[id^="header"]')]
    .filter((item) => document.querySelector(`[name="${item.id}y"]`)?.value === '-45');
  return waiting.length ? waiting[waiting.length - 1].id : '';
});

test('a browser designs, saves and runs a report through three servers in turn, one of them killed', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  recordRoutes(context);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const problems = collectProblems(page);
  const follow = (action) => Promise.all([page.waitForNavigation(), action()]);
  const click = (selector) => follow(() => page.click(selector));
  // A data field of the Layout tab, dropped into the body at x.
  const addField = async (field, x) => {
    await page.selectOption('#fieldselect', field);
    await page.selectOption('#summarytype', 'data');
    await click('#adddata');
    const id = await newItem(page);
    assert.ok(id, `${field} waits in the drop box`);
    const from = await pointOf(page, `#${id}`, 6, 6);
    const box = await page.locator('#body').boundingBox();
    await dragBy(page, from, box.x + 1 + x + 6 - from.x, box.y + 1 + 6 - from.y, { steps: 8 });
    assert.equal(await page.inputValue(`[name="${id}section"]`), 'body', `${field} dropped into the body`);
  };

  // The metrics answer a server's own loopback, not what the proxy forwards.
  assert.equal((await fetch(`${proxyUrl}metrics`)).status, 404);
  assert.equal((await fetch(`${servers[0].url}metrics`)).status, 200);

  await page.goto(proxyUrl);
  assert.equal(await page.title(), 'Orvandel Login Page');
  await signIn(page, 'clerk', 'clerk-pass');
  assert.equal(await page.title(), 'Report Master List');
  await click('a[title="Create"]');
  await click('#databasetable a:text-is("shop")');
  await page.selectOption('#indexselector', 'customers');
  await click('a[title="Add Table"]');
  await click('#maintablist a:text-is("Layout")');
  await addField('customers.name', 0);
  await click('#savebutton');

  // A settings save through the proxy (the administrator's own browser) is
  // seen by each server at once: a report list of one report a page, so the
  // two reports there make two pages.
  const admin = await browser.newContext();
  recordRoutes(admin);
  const adminPage = await admin.newPage();
  await adminPage.goto(proxyUrl);
  await signIn(adminPage, 'root', 'orvandel-root');
  await adminPage.goto(`${proxyUrl}?programsettings=application`);
  await adminPage.fill('input[name="reportlistpages"]', '1');
  await Promise.all([adminPage.waitForNavigation(), adminPage.click('text=Save Settings')]);
  assert.equal(await adminPage.textContent('#settingssaved'), 'Settings Saved.');
  for (const server of servers) {
    await adminPage.goto(`${server.url}?sort=name`);
    await eventually(() => adminPage.textContent('#reportlistnav').then((t) => /\b2\b/.test(t)), true,
      `${server.url} lists one report a page`);
  }
  await admin.close();

  // One server is killed while the designer is open; the next requests are
  // answered by the others, and the design goes on from where it was.
  const killed = servers[1];
  const killedHost = new URL(killed.url).host;
  const upstreams = servers.map((s) => new URL(s.url).host);
  const survivors = upstreams.filter((h) => h !== killedHost);
  const atKill = routed.length;
  await killed.kill();
  await addField('customers.country', 200);
  await click('#savebutton');
  await click('a[title="Save to new report"]');
  await page.fill('#reportfilename', reportName);
  await click('#menutoolbar a:text-is("Save")');
  assert.equal(await page.title(), 'Report Master List');
  const saved = readFileSync(path.join(home, 'reports', `${reportName}.xml`), 'latin1');
  for (const field of ['name', 'country']) {
    assert.match(saved, new RegExp(`<name>${field}</name>`), `${field} is in the saved report`);
  }

  // Run from the list: sorted by name, it comes first, on the first page.
  await page.goto(`${proxyUrl}?sort=name`);
  await click(`#reportlist a:text-is("${reportName}")`);
  await eventually(() => page.locator('body').textContent().then((t) => t.includes('Alice Thornton')), true,
    'the preview shows the customers');
  assert.match(await page.textContent('body'), /United Kingdom/);

  // Up to the kill, each page went to the next of the three servers in turn.
  const early = await routes(0, atKill);
  assert.ok(early.length >= 10, `requests before the kill: ${early.length}`);
  assert.deepEqual(early.filter((r) => r.status === 0 || r.status >= 500 || r.tried.length !== 1), [],
    'each request before the kill answered by the first server tried');
  assert.deepEqual([...new Set(early.map((r) => r.upstream))].sort(), [...upstreams].sort(), 'all three answered');
  assert.deepEqual(repeats(early, 2), [], 'three servers in turn');

  // After it, the killed server's turn came: nginx tried it, found it gone
  // and sent that request on to a survivor, and none failed. The requests
  // before that one went on in the turn of three; the ones after it
  // alternate between the two survivors. The request right after the
  // detour may meet the same survivor as the detour: nginx's round-robin
  // charges a request sent on only to the servers it still chose among, so
  // the survivor that took it can still be ahead of the other.
  const late = await routes(atKill, routed.length);
  assert.ok(late.length >= 5, `requests after the kill: ${late.length}`);
  assert.deepEqual(late.filter((r) => r.status === 0 || r.status >= 500), [], 'no request failed after the kill');
  assert.deepEqual(late.filter((r) => !survivors.includes(r.upstream)), [], 'only the survivors answered');
  const detours = late.flatMap((r, i) => (r.tried.length > 1 ? [i] : []));
  assert.deepEqual(detours.map((i) => late[i].tried[0]), [killedHost], 'one request met the killed server');
  const detour = detours[0];
  assert.deepEqual(repeats([...early, ...late.slice(0, detour)], 2), [], 'three in turn up to the detour');
  assert.deepEqual(repeats([...early, ...late].slice(early.length + detour - 1, early.length + detour + 1), 1), [],
    'the detour went to another server than the request before it');
  assert.ok(late.length - detour - 1 >= 3, `requests after the detour: ${late.length - detour - 1}`);
  assert.deepEqual(repeats(late.slice(detour + 1), 1), [], 'the two survivors in turn');
  await context.close();
  assert.deepEqual(problems, [], 'no script error, console error or failed request');
});

test('the set-up code one server of an unconfigured home folder printed is taken by another', async () => {
  const fresh = mkdtempSync(path.join(tmpdir(), 'orvandel-cluster-setup-'));
  const two = [];
  const context = await browser.newContext();
  try {
    for (let i = 0; i < 2; i++) two.push(await startServer({ home: fresh }));
    // Each prints its code just after it says it listens.
    await eventually(() => two.map((s) => /^[a-z0-9]{12}$/.test(s.setupCode())), [true, true],
      'both servers told a set-up code');
    const code = two[0].setupCode();
    assert.equal(two[1].setupCode(), code, 'the second server tells the same code');
    assert.equal(statSync(path.join(fresh, 'setup.code')).mode & 0o777, 0o600);
    // Typed into a page of the other server.
    const page = await context.newPage();
    await page.goto(two[1].url);
    assert.equal(await page.title(), 'Program Settings');
    await page.fill('input[name="setupcode"]', code);
    await page.fill('input[name="mysqlhost"]', '127.0.0.1');
    await page.fill('input[name="mysqlhostport"]', testDbPort());
    await page.selectOption('select[name="mysqldriver"]', 'mysql-5');
    await Promise.all([page.waitForNavigation(), page.click('text=Save Settings')]);
    assert.equal(await page.textContent('#settingssaved'), 'Settings Saved.');
    assert.match(readFileSync(path.join(fresh, 'settings.ini'), 'latin1'), /Host=127\.0\.0\.1/);
  } finally {
    await context.close();
    for (const server of two) await server.stop();
    rmSync(fresh, { recursive: true, force: true });
  }
});
