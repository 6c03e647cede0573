// The five journeys of a new user through the designer (designer-journeys.mjs)
// at 1280 x 800: every designer action is answered in place; a whole page
// is loaded only where the user leaves the designer's page (the preview and
// back from it, saving to the report list, Exit). The figures are printed
// by bench/designer_journeys.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, testDbSettings } from './harness.mjs';
import { repeatLoadFetches, runJourneys } from './designer-journeys.mjs';

let server;
let browser;
before(async () => {
  server = await startServer({ settings: testDbSettings() });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// The actions whose answer is a page of its own.
const LEAVING = new Set(['preview', 'run with the parameter', 'close the preview', 'save under its name', 'exit']);

test('the journeys load a whole page only where they leave the designer', { timeout: 240000 }, async () => {
  const recorder = await runJourneys(browser, server, { width: 1280, height: 800 });
  const summary = recorder.summary();
  assert.ok(summary.actions > 80, `${summary.actions} actions`);
  const loaded = recorder.actions.filter((a) => a.full && !LEAVING.has(a.name)).map((a) => `${a.journey}: ${a.name}`);
  assert.deepEqual(loaded, [], 'designer actions that loaded a whole page');
  assert.ok(recorder.actions.some((a) => a.full), 'the leaving actions are seen as whole pages');
});

// A repeat load of a designer page takes its scripts and stylesheets from the
// browser's cache without asking the server (not even for a 304), as their
// addresses are versioned and kept for good.
test('a second load of a designer page fetches no script or stylesheet', { timeout: 60000 }, async () => {
  const { named, fetched } = await repeatLoadFetches(browser, server, { width: 1280, height: 800 });
  assert.ok(named.some((url) => url.endsWith('/toolbar.js')), `named: ${named}`);
  assert.deepEqual(named.filter((url) => !url.startsWith('/static/')), [], 'unversioned addresses');
  assert.deepEqual(fetched, [], 'fetched again');
});
