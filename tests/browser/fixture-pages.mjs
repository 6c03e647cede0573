// The designer's and the preview's pages as the server writes them, for the
// tests that drive the page scripts on pages of their own (designer-harness.mjs
// serves them): a real server on the test database opens the reports of
// fixture-reports/ and each page it answers is kept byte for byte. Nothing
// here is written by hand, so the pages cannot drift from the server's.
import { copyFileSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { answered, launchBrowser, signIn, startServer, testDbSettings } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, 'fixture-reports');

// Writes the pages into folder: tables-tab.html (the Tables tab), tables.html
// (its Linking tab), fixfields.html (its Fix Fields tab, two fields not
// found), layout.html (the Layout tab with the Groups tab on the body
// section), colours.html (the colour selector, for the group "GROUP"),
// preview.html (a preview of three pages) and parameters.html (the
// parameters page with two date fields).
export async function writeFixturePages(folder) {
  mkdirSync(folder, { recursive: true });
  const server = await startServer({ settings: testDbSettings() });
  const browser = await launchBrowser();
  try {
    mkdirSync(path.join(server.home, 'reports'), { recursive: true });
    for (const name of readdirSync(reports)) {
      copyFileSync(path.join(reports, name), path.join(server.home, 'reports', name));
    }
    const page = await browser.newPage();
    // Opening a report while another one is open asks first: yes.
    page.on('dialog', (dialog) => dialog.accept());
    await page.goto(server.url);
    await signIn(page, 'root', 'orvandel-root');

    // Runs action, which leaves the page, and keeps the answer as name.
    const keep = async (name, action) => {
      // The answer, once it is shown (a designer action's comes in the
      // background and is taken in place; other pages are loaded).
      const responded = page.waitForResponse((r) => r.url().startsWith(server.url) &&
        ['document', 'fetch'].includes(r.request().resourceType()));
      await answered(page, action);
      const response = await responded;
      if (response.status() !== 200) throw new Error(`${name}: the server answered ${response.status()}`);
      if (name) writeFileSync(path.join(folder, name), await response.body());
    };
    const call = (script) => () => page.evaluate(script);
    // Opens the report from the list; Exit first when the designer is open.
    const edit = async (report) => {
      if (await page.$('#programtoolbar')) await keep('', call("mainSubmit('mainpage')"));
      await keep('', () => page.click(`a[title="Edit Report"][href*="${report}.xml"]`));
    };

    await edit('DesignerTables');
    await keep('tables-tab.html', call("linkingSubmit('tables')"));
    await keep('tables.html', call("linkingSubmit('linking')"));
    await edit('DesignerFixFields');
    await keep('fixfields.html', call("linkingSubmit('fixfields')"));
    await edit('DesignerLayout');
    await keep('', call("pageSubmit('layout')"));
    await keep('', call("styleSubmit('font')"));
    await keep('layout.html', call("groupEditSubmit('groups', 'body')"));
    const token = await page.inputValue('input[name="csrftoken"]');
    await keep('colours.html', () => page.goto(`${server.url}?pickcolour=t&group=GROUP&csrftoken=${token}`));
    await keep('preview.html', () => page.goto(`${server.url}?reportname=PreviewPages.xml&previewtype=print&pagereport=t`));
    // The first date as typed before (the page shows what was posted).
    await keep('parameters.html', () => page.goto(
      `${server.url}?reportname=PreviewDates.xml&previewtype=print&Param0=${encodeURIComponent('29/02/2024 10:30')}`));
  } finally {
    await browser.close();
    await server.stop();
  }
}
