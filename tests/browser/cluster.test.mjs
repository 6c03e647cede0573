// Three servers sharing one home folder behind a real nginx that sends each
// request to the next server in turn (round-robin, as a load balancer does):
// a browser signs in, designs a report, saves and runs it while its requests
// go to one server after the other; a settings save through one is seen by
// each server; one server is killed in the middle and the next requests are
// answered by the others without anything of the design being lost.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, mkdirSync, copyFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, signIn, testDbSettings, collectProblems, eventually, sourceDir } from './harness.mjs';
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

// The access log: one line a request, "URI STATUS UPSTREAM".
function accessLog() {
  const file = path.join(work, 'access.log');
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => {
    const [uri, status, ...upstream] = line.split(' ');
    return { uri, status: Number(status), upstream: upstream.join(' ') };
  });
}

// The application's own requests (not its static files) and who answered them.
const pageRequests = () => accessLog().filter((r) => r.uri === '/' || r.uri.startsWith('/?'));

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
  const upstreams = servers.map((s) => `    server ${new URL(s.url).host};`).join('\n');
  writeFileSync(path.join(work, 'nginx.conf'), `
worker_processes 1;
pid ${work}/nginx.pid;
error_log ${work}/error.log;
events { worker_connections 256; }
http {
  log_format route '$request_uri $status $upstream_addr';
  access_log ${work}/access.log route;
  client_body_temp_path ${work}/body;
  proxy_temp_path ${work}/proxy;
  fastcgi_temp_path ${work}/fastcgi;
  uwsgi_temp_path ${work}/uwsgi;
  scgi_temp_path ${work}/scgi;
  # Bodies and answers stay in memory: the workers need not write the folder.
  client_body_buffer_size 8m;
  client_max_body_size 8m;
  upstream orvandel {
${upstreams}
  }
  server {
    listen 127.0.0.1:${port};
    location / {
      proxy_pass http://orvandel;
      proxy_http_version 1.1;
      proxy_set_header Host $http_host;
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_buffering off;
      proxy_read_timeout 120s;
      # A server that is gone: the request goes to the next one.
      proxy_next_upstream error timeout;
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

  // So far every server has answered some of the session's pages.
  const upstreams = servers.map((s) => new URL(s.url).host);
  const answered = () => upstreams.map((u) => pageRequests().filter((r) => r.upstream === u).length > 0);
  await eventually(answered, [true, true, true], 'each server answered pages of the session');

  // A settings save through the proxy (the administrator's own browser) is
  // seen by each server at once: a report list of one report a page, so the
  // two reports there make two pages.
  const admin = await browser.newContext();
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
  const before = pageRequests().length;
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

  const after = pageRequests().slice(before);
  assert.ok(after.length >= 5, `requests after the kill: ${after.length}`);
  assert.deepEqual(after.filter((r) => r.status >= 500), [], 'no request failed after the kill');
  // The killed server answered none of them; the two others took turns.
  assert.deepEqual(after.filter((r) => r.upstream === killedHost), []);
  for (const host of upstreams.filter((h) => h !== killedHost)) {
    assert.ok(after.some((r) => r.upstream.endsWith(host)), `${host} answered after the kill`);
  }
  await context.close();
  assert.deepEqual(problems, [], 'no script error, console error or failed request');
});
