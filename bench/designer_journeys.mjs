#!/usr/bin/env node
// The designer as a new user meets it: the five journeys of
// tests/browser/designer-journeys.mjs run in headless Chromium against the
// server of a release build, and for each figure its target:
//   - the share of designer actions that load a whole page (at most 10 %);
//   - how long in-page actions take to settle, at p90 (at most 100 ms);
//   - the scripts and styles a repeat load of the designer fetches again (none).
// Usage, with the test database running (eval "$(scripts/test-db start)"):
//   node bench/designer_journeys.mjs [--bin build/rel/orvandel] [--www DIR] [--size 1280x800] [--actions]
// --actions lists every action with its time; --www serves another version's
// page files (git archive main www | tar -x -C DIR) to compare with. Exits 1
// when a target is missed.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && args[at + 1] ? args[at + 1] : fallback;
};
process.env.ORVANDEL_BIN = path.resolve(option('--bin', process.env.ORVANDEL_BIN || path.join(here, '..', 'build', 'rel', 'orvandel')));
const [width, height] = option('--size', '1280x800').split('x').map(Number);

// The harness reads the program and the database's port when it is loaded.
const { startServer, launchBrowser, testDbSettings, signIn } = await import('../tests/browser/harness.mjs');
const { runJourneys, repeatLoadFetches } = await import('../tests/browser/designer-journeys.mjs');

const www = option('--www', '');
const server = await startServer({ settings: testDbSettings(), ...(www ? { www: path.resolve(www) } : {}) });
const browser = await launchBrowser();
let missed = 0;
try {
  const recorder = await runJourneys(browser, server, { width, height });
  const s = recorder.summary();
  if (args.includes('--actions')) {
    for (const a of recorder.actions) {
      console.log(`${a.journey.padEnd(26)} ${a.name.padEnd(34)} ${a.full ? 'page' : '    '} ${String(a.ms).padStart(5)} ms`);
    }
  }
  const repeat = await repeatLoadFetches(browser, server, { width, height, signIn });
  const rows = [
    ['designer actions', String(s.actions), ''],
    ['actions that load a whole page', `${s.fullLoads} (${(100 * s.fullShare).toFixed(1)} %)`, 'at most 10 %', s.fullShare <= 0.1],
    ['in-page actions settled, p50', `${s.inPageP50} ms`, ''],
    ['in-page actions settled, p90', `${s.inPageP90} ms`, 'at most 100 ms', s.inPageP90 <= 100],
    ['whole-page loads settled, p90', `${s.fullP90} ms`, ''],
    ['repeat load: scripts and styles fetched', `${repeat.fetched.length}`, 'none', repeat.fetched.length === 0],
  ];
  console.log(`designer journeys at ${width}x${height}, ${path.relative(process.cwd(), process.env.ORVANDEL_BIN)}`);
  for (const [what, value, target, met] of rows) {
    if (met === false) missed += 1;
    console.log(`  ${what.padEnd(42)} ${value.padEnd(14)} ${target}${target ? (met ? '  met' : '  MISSED') : ''}`);
  }
  if (repeat.fetched.length) console.log(`  fetched again: ${repeat.fetched.join(', ')}`);
} finally {
  await browser.close();
  await server.stop();
}
process.exit(missed ? 1 : 0);
