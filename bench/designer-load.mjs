// The designer's tabs loaded in headless Chromium, for e2e_bench: each tab
// five times in a signed-in session that edits a report, after one load that
// fills the browser's cache; prints "tab domcontentloaded-ms load-ms" per tab
// (medians, from the navigation's start), as a user's browser meets them.
//
//   node bench/designer-load.mjs URL SESSION TOKEN TAB[,TAB...]
//
// Uses Playwright from the browser tests (tests/browser, npm ci) and the
// Chromium on the PATH.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'browser', 'package.json'));
const { chromium } = require('playwright-core');

const [url, session, token, tabList] = process.argv.slice(2);
if (!url || !session || !tabList) {
  console.error('usage: node bench/designer-load.mjs URL SESSION TOKEN TAB[,TAB...]');
  process.exit(2);
}

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* the next name */ }
  }
  throw new Error('chromium not found on PATH');
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await chromium.launch({
  executablePath: chromiumPath(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext();
  const host = new URL(url).hostname;
  await context.addCookies([
    { name: 'session', value: session, domain: host, path: '/' },
    { name: 'editing', value: 'true', domain: host, path: '/' },
  ]);
  const page = await context.newPage();
  for (const tab of tabList.split(',')) {
    const target = `${url}?mainpage=${tab}&csrftoken=${token}`;
    await page.goto(target);
    const ready = [];
    const loaded = [];
    for (let i = 0; i < 5; i++) {
      await page.goto(target, { waitUntil: 'load' });
      const [navigation] = await page.evaluate(() =>
        performance.getEntriesByType('navigation').map((n) => n.toJSON()));
      ready.push(navigation.domContentLoadedEventEnd);
      loaded.push(navigation.loadEventEnd);
    }
    console.log(`${tab} ${median(ready).toFixed(1)} ${median(loaded).toFixed(1)}`);
  }
} finally {
  await browser.close();
}
