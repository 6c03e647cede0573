// The README's deployment behind nginx, run as it stands: its application
// command line and its nginx server block, with this test's ports,
// certificate and home folder put in. A real nginx does TLS in front of the
// server; Chromium trusts the test CA. Sign-in, the designer and a PDF go
// through it; the sign-in limit counts each client, not nginx; a forged
// X-Forwarded-For is ignored; the set-up pages are refused through the proxy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, testDbSettings, signIn, eventually, sourceDir } from './harness.mjs';
import { makeTestCa, makeServerCertificate, trustCaSwitch } from './tls.mjs';

// The README's section on nginx: its first "sh" block (the application's
// command line) and its "nginx" block.
function readmeDeployment() {
  const readme = readFileSync(path.join(sourceDir, 'README.md'), 'utf8');
  const section = readme.slice(readme.indexOf('### Behind a reverse proxy (nginx)'));
  const block = (tag) => {
    const m = section.match(new RegExp('```' + tag + '\\n([\\s\\S]*?)```'));
    assert.ok(m, `the README's deployment section has a ${tag} block`);
    return m[1];
  };
  return { command: block('sh'), nginx: block('nginx') };
}

// Replaces each of pairs' first items in text, each of which must be there.
function put(text, pairs) {
  for (const [from, to] of pairs) {
    assert.ok(text.includes(from), `the README's block holds ${from}`);
    text = text.split(from).join(to);
  }
  return text;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

// The application's options as the README gives them, with home, port and
// public address of this test; the options the harness sets itself go.
function applicationArgs(command, { port, publicUrl }) {
  const words = command.replace(/\\\n/g, ' ').trim().split(/\s+/);
  assert.equal(words.shift(), 'orvandel');
  const args = [];
  for (let i = 0; i < words.length; i += 2) {
    const [name, value] = [words[i], words[i + 1]];
    if (['--home', '--listen', '--port'].includes(name)) continue;
    args.push(name, name === '--public-url' ? publicUrl : value);
  }
  assert.ok(args.includes('--trusted-proxy') && args.includes('--path'), args.join(' '));
  return ['--port', String(port), ...args];
}

// Starts nginx on port with the README's server block in front of the
// application at appPort; resolves to { url, stop } (url: the application
// through nginx).
async function startNginx(dir, { port, nginx, appPort, certificate, appPath }) {
  mkdirSync(dir, { recursive: true });
  const server = put(nginx, [
    ['listen 443 ssl;', `listen 127.0.0.1:${port} ssl;`],
    ['/etc/ssl/orvandel/fullchain.pem', certificate.chain],
    ['/etc/ssl/orvandel/privkey.pem', certificate.key],
    ['http://127.0.0.1:8080', `http://127.0.0.1:${appPort}`],
  ]);
  const temp = (name) => `${name}_temp_path ${path.join(dir, name)};`;
  writeFileSync(path.join(dir, 'nginx.conf'), [
    // As root the workers would otherwise change to a user that cannot
    // write this test's folders.
    process.getuid?.() === 0 ? 'user root;' : '',
    'worker_processes 1;', 'daemon off;', `pid ${path.join(dir, 'nginx.pid')};`,
    `error_log ${path.join(dir, 'error.log')} info;`, 'events { worker_connections 256; }',
    'http {', `access_log ${path.join(dir, 'access.log')};`,
    temp('client_body'), temp('proxy'), temp('fastcgi'), temp('uwsgi'), temp('scgi'),
    server, '}', ''].join('\n'));
  const child = spawn('nginx', ['-p', dir, '-e', path.join(dir, 'error.log'), '-c', path.join(dir, 'nginx.conf')],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  // Ready when it accepts connections.
  const deadline = Date.now() + 10000;
  for (;;) {
    const up = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (up) break;
    if (child.exitCode !== null || Date.now() > deadline) {
      throw new Error(`nginx did not start: ${errors}${readFileSync(path.join(dir, 'error.log'), 'utf8')}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    url: `https://127.0.0.1:${port}${appPath}`,
    async stop() {
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// A request over HTTPS to nginx (or over HTTP to the application) from the
// local address from, so that each client has an address of its own.
function request(url, { from, method = 'GET', form, headers = {}, ca }) {
  const target = new URL(url);
  const body = form ? new URLSearchParams(form).toString() : '';
  const options = {
    host: target.hostname, port: target.port, path: target.pathname + target.search, method,
    localAddress: from, ca: ca ? readFileSync(ca) : undefined,
    headers: { ...headers, ...(form ? { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body) } : {}) },
  };
  return new Promise((resolve, reject) => {
    const req = (target.protocol === 'https:' ? https : http).request(options, (res) => {
      let text = '';
      res.setEncoding('latin1');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const signInForm = (user, password) => ({ username: user, userother: password, login: 'Login' });

let dir;
let ca;
let certificate;
let readme;
let app;
let front;
let browser;

function log() {
  return readFileSync(path.join(app.home, 'reports', 'Orvandel.log'), 'latin1');
}

before(async () => {
  readme = readmeDeployment();
  dir = mkdtempSync(path.join(tmpdir(), 'orvandel-proxy-'));
  ca = makeTestCa(path.join(dir, 'tls'));
  certificate = makeServerCertificate(ca, 1);
  const appPort = await freePort();
  const nginxPort = await freePort();
  app = await startServer({
    settings: testDbSettings(),
    extraArgs: applicationArgs(readme.command, { port: appPort, publicUrl: `https://127.0.0.1:${nginxPort}/reports/` }),
  });
  mkdirSync(path.join(app.home, 'reports'), { recursive: true });
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'),
    path.join(app.home, 'reports', 'Customers.xml'));
  front = await startNginx(path.join(dir, 'nginx'),
    { port: nginxPort, nginx: readme.nginx, appPort, certificate, appPath: '/reports/' });
  browser = await launchBrowser([trustCaSwitch(ca)]);
});

after(async () => {
  await browser?.close();
  await front?.stop();
  await app?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('sign-in, the designer and a PDF through nginx', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const first = await page.goto(front.url);
  assert.equal(first.status(), 200);
  assert.equal(first.headers()['strict-transport-security'], 'max-age=31536000');
  await signIn(page, 'root', 'orvandel-root');
  await eventually(async () => (await page.$('#reportlist')) !== null, true, 'the report list');
  const cookies = await context.cookies();
  assert.ok(cookies.find((c) => c.name === 'session'), JSON.stringify(cookies));
  assert.deepEqual(cookies.filter((c) => !c.secure).map((c) => c.name), []);
  // The designer: a change request passes the origin check through nginx.
  await page.goto(`${front.url}?createreport=t`);
  await eventually(() => page.title(), 'Select Database');
  await Promise.all([page.waitForNavigation(), page.click('#databasetable a:text-is("orv_design")')]);
  await eventually(() => page.title(), 'Report Create');
  assert.equal(await page.locator('#reporterror').count(), 0, 'no error');
  // A PDF of a report, fetched by the page as a link of it would be.
  const pdf = await page.evaluate(async (url) => {
    const res = await fetch(url);
    const bytes = new Uint8Array(await res.arrayBuffer());
    return { status: res.status, type: res.headers.get('content-type'),
      start: String.fromCharCode(...bytes.subarray(0, 5)) };
  }, `${front.url}?reportname=Customers.xml&previewtype=print&outputformat=pdf`);
  assert.equal(pdf.status, 200);
  assert.match(pdf.type, /^application\/pdf/);
  assert.equal(pdf.start, '%PDF-');
  assert.match(log(), /Sign-in succeeded: user "root" from 127\.0\.0\.1/);
  await context.close();
});

test('the sign-in limit counts each client behind nginx, not nginx', async () => {
  const attempt = (from, user) =>
    request(front.url, { from, method: 'POST', form: signInForm(user, 'wrong'), ca: ca.ca });
  const tooMany = /Too many failed sign-ins/;
  // The first failures of an address are free; then it waits.
  for (let i = 1; i <= 5; i++) {
    const res = await attempt('127.0.0.10', `ghost${i}`);
    assert.equal(res.status, 200);
    assert.doesNotMatch(res.body, tooMany, `failure ${i}`);
  }
  assert.match((await attempt('127.0.0.10', 'ghost6')).body, tooMany);
  // Another client through the same nginx is not held back.
  assert.doesNotMatch((await attempt('127.0.0.11', 'ghost7')).body, tooMany);
  assert.match(log(), /user "ghost1" from 127\.0\.0\.10:/);
  assert.match(log(), /user "ghost7" from 127\.0\.0\.11:/);
});

test('a forged X-Forwarded-For is ignored, through nginx and from an untrusted address', async () => {
  const forged = { 'X-Forwarded-For': '203.0.113.50' };
  await request(front.url, { from: '127.0.0.12', method: 'POST', form: signInForm('forged1', 'x'), headers: forged, ca: ca.ca });
  // Straight to the application, from an address that is no trusted proxy.
  await request(app.url, { from: '127.0.0.13', method: 'POST', form: signInForm('forged2', 'x'), headers: forged });
  assert.match(log(), /user "forged1" from 127\.0\.0\.12:/);
  assert.match(log(), /user "forged2" from 127\.0\.0\.13:/);
  assert.doesNotMatch(log(), /203\.0\.113\.50/);
});

test('the set-up pages are refused through the proxy', async () => {
  // A new installation behind the same configuration.
  const appPort = await freePort();
  const proxyPort = await freePort();
  const fresh = await startServer({
    extraArgs: applicationArgs(readme.command, { port: appPort, publicUrl: `https://127.0.0.1:${proxyPort}/reports/` }),
  });
  const proxy = await startNginx(path.join(dir, 'nginx-setup'),
    { port: proxyPort, nginx: readme.nginx, appPort, certificate, appPath: '/reports/' });
  try {
    const page = await browser.newPage();
    await page.goto(proxy.url);
    await eventually(async () => /is set only from the server itself/.test(await page.content()), true,
      'refused through nginx');
    // On the server itself the set-up page asks for the code.
    await page.goto(fresh.url);
    await eventually(async () => (await page.$('input[name="setupcode"]')) !== null, true,
      'the set-up page on the server');
    await page.close();
  } finally {
    await proxy.stop();
    await fresh.stop();
  }
});
