// HTTPS in Chromium: the server with a certificate of a test CA that the
// browser trusts; Secure cookies and Strict-Transport-Security; the plain
// port that only redirects; and a renewed certificate taken on SIGHUP,
// without a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, testDbSettings, signIn, eventually } from './harness.mjs';
import { makeTestCa, makeServerCertificate, trustCaSwitch, servedSerial } from './tls.mjs';

let server;
let browser;
let ca;
let renewed;
let dir;
let live;  // the files the server is started with, renewed in place

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'orvandel-https-'));
  ca = makeTestCa(dir);
  const first = makeServerCertificate(ca, 1);
  renewed = makeServerCertificate(ca, 2);
  live = { chain: path.join(dir, 'live-chain.pem'), key: path.join(dir, 'live-key.pem') };
  copyFileSync(first.chain, live.chain);
  copyFileSync(first.key, live.key);
  server = await startServer({
    settings: testDbSettings(),
    extraArgs: ['--tls-cert', live.chain, '--tls-key', live.key, '--redirect-port', '0'],
  });
  browser = await launchBrowser([trustCaSwitch(ca)]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

function port(url) {
  return Number(new URL(url).port);
}

test('the pages come over HTTPS with Secure cookies and Strict-Transport-Security', async () => {
  assert.match(server.url, /^https:\/\/127\.0\.0\.1:\d+\/$/);
  const context = await browser.newContext();
  const page = await context.newPage();
  const first = await page.goto(server.url);
  assert.equal(first.status(), 200);
  assert.equal(first.headers()['strict-transport-security'], 'max-age=31536000');
  await signIn(page, 'root', 'orvandel-root');
  await eventually(async () => (await page.$('#reportlist, #reportlistnav')) !== null, true,
    'the report list after signing in');
  const cookies = await context.cookies();
  const session = cookies.find((c) => c.name === 'session');
  assert.ok(session, JSON.stringify(cookies));
  assert.deepEqual(cookies.filter((c) => !c.secure).map((c) => c.name), []);
  assert.equal(session.httpOnly, true);
  await context.close();
});

test('the plain port only redirects to the same address over HTTPS', async () => {
  const m = server.output().match(/Redirecting (http:\/\/\S+) to HTTPS/);
  assert.ok(m, server.output());
  const plain = m[1];
  const answer = await new Promise((resolve, reject) => {
    http.get(`${plain}/?reportname=x&previewtype=print`, (res) => {
      res.resume();
      resolve({ status: res.statusCode, location: res.headers.location });
    }).on('error', reject);
  });
  assert.deepEqual(answer, {
    status: 301,
    location: `https://127.0.0.1:${port(server.url)}/?reportname=x&previewtype=print`,
  });
  // A browser that types the plain address lands on HTTPS.
  const page = await browser.newPage();
  await page.goto(`${plain}/`);
  await eventually(() => page.url(), server.url);
  await page.close();
});

test('a renewed certificate is shown after SIGHUP, without a restart', async () => {
  const serverPort = port(server.url);
  assert.equal(await servedSerial(serverPort, ca), '01');
  copyFileSync(renewed.chain, live.chain);
  copyFileSync(renewed.key, live.key);
  server.signal('SIGHUP');
  await eventually(() => servedSerial(serverPort, ca), '02', 'the renewed certificate');
  // The same process goes on serving the browser.
  const page = await browser.newPage();
  const res = await page.goto(server.url);
  assert.equal(res.status(), 200);
  await page.close();
});
