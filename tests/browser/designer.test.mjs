// The designer's real pages in the browser, served by the real server on the
// test database: tables added and linked through the Tables tab, a box
// dragged by its header and resized by its corner with its link line
// following, the box where it was dropped after the next request, a link
// picture filling the link selectors, and no script error on any designer page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { answered, designerSession, eventually, workingCopyOf } from './harness.mjs';

let server;
let browser;
let page;
const session = designerSession({ width: 1280, height: 820, ready: (s) => ({ server, browser, page } = s) });
const scriptErrors = session.errors;

// Screenshots for a person to look at, beside the build's other output.
const shots = process.env.ORVANDEL_SCREENSHOTS || '';

const shot = async (name) => {
  if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
};

// Posts the designer page through one of its own links and waits for the answer.
async function follow(action) {
  await answered(page, action);
}

const box = (name) => page.locator(`div.linktable[id="${name}"]`);
const field = (name) => page.inputValue(`input[name="${name}"]`);
// The session's working copy, in the one session folder that holds one.
const workingCopy = () => workingCopyOf(server.home);

async function addTable(name) {
  await page.selectOption('#indexselector', name);
  await follow(() => page.click('a[title="Add Table"]'));
  assert.equal(await box(name).count(), 1, `${name} has a box`);
}

// The link line's path, as the diagram draws it.
const linePath = () => page.getAttribute('svg.linklines path.linkline >> nth=0', 'd');

test('a new report opens on the Tables tab; tables are added and linked', async () => {
  // As a user starts one: the database selection page, then its database's link.
  await page.goto(`${server.url}?createreport=t`);
  assert.equal(await page.title(), 'Select Database');
  await follow(() => page.click('#databasetable a:text-is("orv_design")'));
  assert.equal(await page.title(), 'Report Create');
  assert.equal(await page.textContent('#maintablist li.selected'), 'Tables');
  await addTable('suppliers');
  await addTable('parts');
  await follow(() => page.click('#linkingtabset a:text("Linking")'));
  await page.selectOption('#linkfromselector', 'suppliers.supplier_id');
  await page.selectOption('#linktoselector', 'parts.supplier_id');
  await page.selectOption('#linktypeselector', 'left');
  await follow(() => page.click('#addlink'));
  assert.equal(await page.locator('#reporterror').count(), 0, 'no error');
  assert.equal(await page.locator('img.linkimage').count(), 1);
  assert.match(workingCopy(), /<linktable>parts<\/linktable>/);
  await shot('designer-tables-linked');
});

test('a box moves by its header and resizes by its corner; the line follows', async () => {
  const before = await box('suppliers').boundingBox();
  const lineBefore = await linePath();
  const header = await page.locator('#suppliersheader').boundingBox();
  await page.mouse.move(header.x + 10, header.y + header.height / 2);
  await page.mouse.down();
  await page.mouse.move(header.x + 60, header.y + 140, { steps: 6 });
  const lineDuring = await linePath();
  await page.mouse.up();
  const moved = await box('suppliers').boundingBox();
  assert.ok(Math.abs(moved.x - before.x - 50) < 4, `moved right: ${before.x} -> ${moved.x}`);
  assert.ok(Math.abs(moved.y - before.y - 130) < 4, `moved down: ${before.y} -> ${moved.y}`);
  assert.notEqual(lineDuring, lineBefore, 'the line follows while dragging');
  // The hidden fields carry the box's place in the diagram.
  const left = Number(await field('suppliers_xpos'));
  const top = Number(await field('suppliers_ypos'));
  assert.equal(left, 30 + Math.round(moved.x - before.x));
  assert.equal(top, 145 + Math.round(moved.y - before.y));

  const corner = await page.locator('#supplierscorner').boundingBox();
  await page.mouse.move(corner.x + 4, corner.y + 4);
  await page.mouse.down();
  await page.mouse.move(corner.x + 64, corner.y + 44, { steps: 6 });
  await page.mouse.up();
  const sized = await box('suppliers').boundingBox();
  assert.ok(sized.width > moved.width + 50, `wider: ${moved.width} -> ${sized.width}`);
  assert.ok(sized.height > moved.height + 30, `taller: ${moved.height} -> ${sized.height}`);
  const width = Number(await field('suppliers_width'));
  const height = Number(await field('suppliers_height'));
  assert.equal(width, Math.round(sized.width));
  assert.equal(height, Math.round(sized.height));
  assert.notEqual(await linePath(), lineDuring);

  // The next request keeps the box where it was dropped.
  await follow(() => page.click('#linkingtabset a:text("Tables")'));
  const style = await box('suppliers').getAttribute('style');
  assert.equal(style, `top : ${top}px; left : ${left}px; width : ${width}px; height : ${height}px;`);
  assert.match(workingCopy(), new RegExp(`<left>${left}</left>`));
  await shot('designer-tables-moved');
});

test('a link picture fills the link selectors and the join type', async () => {
  await follow(() => page.click('#linkingtabset a:text("Linking")'));
  await page.selectOption('#linkfromselector', 'parts.name');
  await page.selectOption('#linktoselector', '');
  await page.selectOption('#linktypeselector', 'right');
  await page.click('img.linkimage');
  await eventually(() => page.inputValue('#linkfromselector'), 'suppliers.supplier_id');
  assert.equal(await page.inputValue('#linktoselector'), 'parts.supplier_id');
  assert.equal(await page.inputValue('#linktypeselector'), 'left');
  await shot('designer-linking-chosen');
});

test('no designer page has a script error', async () => {
  const visits = [
    () => page.click('#linkingtabset a:text("Tools")'),
    () => page.click('a[title="Validate Linking"]'),
    () => page.click('a[title="Format Layout"]'),
    () => page.click('#maintablist a:text("Layout")'),
    () => page.click('#maintablist a:text("Fields")'),
    () => page.click('#maintablist a:text("Graphs")'),
    () => page.click('#maintablist a:text("Tables")'),
    () => page.click('a[title="Manage report settings"]'),
    () => page.click('a[title="Save the report settings"]'),
    () => page.click('a[title="Save to new report"]'),
  ];
  for (const visit of visits) await follow(visit);
  assert.equal(await page.title(), 'Save Report Data');
  await page.fill('#reportfilename', 'Browser Made');
  await follow(() => page.click('a:text("Save")'));
  assert.equal(await page.title(), 'Report Master List');
  // Back into the designer on the saved report, whose Tools tab validates it.
  await follow(() => page.click('a[title="Edit Report"]'));
  await follow(() => page.click('#linkingtabset a:text("Tools")'));
  await follow(() => page.click('a[title="Validate Linking"]'));
  assert.equal(await page.textContent('#reporterror'), 'No Errors Found');
  await shot('designer-tools-valid');
  assert.deepEqual(scriptErrors, []);
});

test('the help page has a section for every place the designer opens it at', async () => {
  const help = await browser.newPage();
  await help.goto(`${server.url}help.html`);
  for (const tab of ['tables', 'layout', 'fields', 'graphs', 'settings', 'linking', 'fixfields']) {
    assert.equal(await help.locator(`#designer-${tab}`).count(), 1, `#designer-${tab}`);
  }
  await help.close();
});
