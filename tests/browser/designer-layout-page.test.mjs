// The designer's Layout tab as the real server writes it, on the test
// database: new items from the toolbars, an item dragged and saved where it
// was dropped, dropped into another band, resized, two items made bold and
// lined up, nudged with the keys, a group created and moved, colours picked
// in the colour chooser on the page, and no script error anywhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { answered, designerSession, eventually, workingCopyOf } from './harness.mjs';
import { dragBy, pointOf, settled } from './designer-harness.mjs';

let server;
let page;
const session = designerSession({ ready: (s) => ({ server, page } = s) });
const scriptErrors = session.errors;
const shots = process.env.ORVANDEL_SCREENSHOTS || '';

const shot = async (name) => {
  if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
};

// Follows one of the page's own links or posts and waits for the answer.
async function follow(action) {
  await answered(page, action);
}
const save = () => follow(() => page.click('#savebutton'));
const field = (name) => page.inputValue(`[name="${name}"]`);
const fields = (item, words) => Promise.all(words.map((w) => field(item + w)));
const workingCopy = () => workingCopyOf(server.home);
// Where an item is shown in its band: [band, x, y] in the band's own pixels
// (the stored x and y).
const placeOf = (id) => page.evaluate((itemId) => {
  const item = document.getElementById(itemId);
  const band = item.parentNode;
  const a = item.getBoundingClientRect();
  const b = band.getBoundingClientRect();
  return [band.id, Math.round(a.left - b.left - band.clientLeft), Math.round(a.top - b.top - band.clientTop)];
}, id);
// The point of a band's padding box at (x, y).
const bandPoint = async (band, x, y) => {
  const box = await page.locator(`#${band}`).boundingBox();
  return { x: box.x + 1 + x, y: box.y + 1 + y };
};
// Drags the item by its top-left corner (plus 6 px) to (x, y) of a band.
async function dragItemTo(id, band, x, y, options = {}) {
  const from = await pointOf(page, `#${id}`, 6, 6);
  const to = await bandPoint(band, x + 6, y + 6);
  await dragBy(page, from, to.x - from.x, to.y - from.y, { steps: 10, ...options });
}
const selected = () => page.evaluate(() => [...document.querySelectorAll('.selecteditem')].map((e) => e.id).sort());

test('a report opens on the Layout tab; a data field and a label come from the toolbars', async () => {
  // As a user starts one: the database selection page, then its database's link.
  await page.goto(`${server.url}?createreport=t`);
  await follow(() => page.click('#databasetable a:text-is("orv_design")'));
  for (const table of ['suppliers', 'parts']) {
    await page.selectOption('#indexselector', table);
    await follow(() => page.click('a[title="Add Table"]'));
  }
  await follow(() => page.click('#maintablist a:text("Layout")'));
  assert.equal(await page.textContent('#maintablist li.selected'), 'Layout');
  // A body tall enough for two rows of items.
  await dragBy(page, await pointOf(page, '#body > .sectionresizer', 300, null), 0, 40);
  await save();

  for (const name of ['parts.name', 'parts.price']) {
    await page.selectOption('#fieldselect', name);
    await follow(() => page.click('a[title="Add Data Field"]'));
  }
  await follow(() => page.click('#fieldtabset a:text("Labels")'));
  await page.fill('#labelname', 'Parts and prices');
  await follow(() => page.press('#labelname', 'Enter'));
  // New items wait above the report header, in the drop box, side by side.
  const box = await page.locator('#newfieldbox').boundingBox();
  let right = -Infinity;
  for (const id of ['headerfield1', 'headerfield2', 'headerlabel1']) {
    const item = await page.locator(`#${id}`).boundingBox();
    assert.ok(item.y >= box.y && item.y + item.height <= box.y + box.height + 1, `${id} in the drop box`);
    assert.ok(item.x >= right, `${id} beside the one before`);
    right = item.x + item.width;
    assert.deepEqual((await fields(id, ['y', 'section'])), ['-45', 'header']);
  }
  assert.equal((await fields('headerfield1', ['x']))[0], '30', 'the first at the box\'s left');
  assert.equal((await page.textContent('#headerlabel1')).trim(), 'Parts and prices');
  const text = workingCopy();
  assert.match(text, /<textfield>[\s\S]*<usertext>Parts and prices<\/usertext>/);
  assert.equal((text.match(/<datafield>/g) || []).length, 2);
  await shot('layout-new-items');
});

test('an item dragged and saved is where it was dropped, also in another band', async () => {
  // The new items wait side by side in the drop box.
  await dragItemTo('headerlabel1', 'header', 0, 0);
  let highlighted;
  await dragItemTo('headerfield2', 'body', 200, 20, {
    during: async () => {
      highlighted = await page.evaluate(() => [...document.querySelectorAll('.droptarget')].map((e) => e.id));
    },
  });
  assert.deepEqual(highlighted, ['body'], 'the band it will land in is marked');
  await dragItemTo('headerfield1', 'body', 43, 17);
  assert.deepEqual(await fields('headerfield1', ['x', 'y', 'section']), ['70', '20', 'body'],
    'snapped to the 20 px grid');
  await save();
  // After the request the page knows them by their new names.
  assert.deepEqual(await placeOf('bodyfield1'), ['body', 40, 20]);
  assert.deepEqual(await placeOf('bodyfield2'), ['body', 200, 20]);
  assert.deepEqual(await placeOf('headerlabel1'), ['header', 0, 0]);
  assert.deepEqual(await fields('bodyfield1', ['x', 'y', 'section']), ['70', '20', 'body']);
  assert.match(workingCopy(), /<x-pos>40<\/x-pos>\r\n\s*<y-pos>20<\/y-pos>/);

  // Into the report footer: the item takes the footer's name.
  await dragItemTo('bodyfield2', 'footer', 200, 0);
  assert.equal(await field('bodyfield2section'), 'footer');
  await save();
  assert.deepEqual(await placeOf('footerfield1'), ['footer', 200, 0]);
  assert.equal(await page.locator('#bodyfield2').count(), 0);
  // And back into the body.
  await dragItemTo('footerfield1', 'body', 200, 20);
  await save();
  assert.deepEqual(await placeOf('bodyfield2'), ['body', 200, 20]);
  await shot('layout-dropped');
});

test('an item resized by its right edge keeps its width', async () => {
  const before = await page.locator('#bodyfield1').boundingBox();
  await dragBy(page, await pointOf(page, '#bodyfield1', -2, null), 37, 0, { alt: true });
  assert.equal(await field('bodyfield1width'), String(Math.round(before.width) + 37));
  await save();
  const after = await page.locator('#bodyfield1').boundingBox();
  assert.equal(Math.round(after.width), Math.round(before.width) + 37);
  assert.equal(await field('bodyfield1width'), String(Math.round(before.width) + 37));
});

test('two items chosen with Shift-click are made bold, lined up on the left and nudged', async () => {
  await page.click('#bodyfield1');
  await page.click('#bodyfield2', { modifiers: ['Shift'] });
  await eventually(() => selected(), ['bodyfield1', 'bodyfield2']);
  assert.deepEqual(await Promise.all(['fieldtypeinfo', 'fieldpositionx', 'fieldpositiony'].map((id) => page.inputValue(`#${id}`))),
    ['Data', '200', '20'], 'the master toolbar shows the item clicked last');
  await page.click('#boldfont');
  const bold = () => Promise.all([field('bodyfield1bold'), field('bodyfield2bold')]);
  assert.deepEqual(await settled(page, bold, ['true', 'true']), ['true', 'true']);
  await page.click('#upfont');
  await eventually(() => settled(page, () => fields('bodyfield2', ['fontsize']), ['14']), ['14']);
  await follow(() => page.click('#styletabset a:text("Align")'));
  // The selection lasts over the request.
  assert.deepEqual(await selected(), ['bodyfield1', 'bodyfield2']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('bodyfield2')).fontWeight), '700');
  await page.click('#alleft');
  const lefts = () => Promise.all([field('bodyfield1x'), field('bodyfield2x')]);
  assert.deepEqual(await settled(page, lefts, ['70', '70']), ['70', '70']);
  // Lined up, bodyfield2 covers bodyfield1: Ctrl-click takes it out of the selection.
  await page.click('#bodyfield2', { modifiers: ['Control'] });
  await eventually(() => selected(), ['bodyfield1']);
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'Shift+ArrowDown', 'ArrowUp']) await page.keyboard.press(key);
  await eventually(() => fields('bodyfield1', ['x', 'y']), ['73', '39']);
  await save();
  assert.deepEqual(await placeOf('bodyfield1'), ['body', 43, 39]);
  assert.deepEqual(await placeOf('bodyfield2'), ['body', 40, 20]);
  assert.deepEqual(await fields('bodyfield2', ['bold', 'fontsize']), ['true', '14']);
  assert.equal(await field('bodyfield1bold'), 'true');
  // Escape clears the selection; Delete takes the selected item out.
  await page.keyboard.press('Escape');
  await eventually(() => selected(), []);
  await page.click('#headerlabel1');
  await page.keyboard.press('Delete');
  await eventually(() => page.isVisible('#headerlabel1'), false);
  await save();
  assert.equal(await page.locator('#headerlabel1').count(), 0);
  assert.doesNotMatch(workingCopy(), /<textfield>/);
  await shot('layout-styled');
});

test('groups are created and moved from the Groups tab', async () => {
  await follow(() => page.click('#fieldtabset a:text("Groups")'));
  for (const name of ['suppliers.name', 'parts.name']) {
    await page.selectOption('#tableselector', name);
    await follow(() => page.click('#creategroup'));
  }
  const captions = () => page.evaluate(() => [...document.querySelectorAll('.groupdescriptor')].map((d) => d.textContent.trim()));
  assert.deepEqual((await captions()).filter((c) => c.startsWith('group')),
    ['group #1 header (suppliers.name)', 'group #2 header (parts.name)', 'group #2 footer (parts.name)',
      'group #1 footer (suppliers.name)']);
  // The second group's field opens its editor; Up moves it before the first.
  await follow(() => page.click('.groupdescriptor a:text("parts.name") >> nth=0'));
  assert.equal(await page.inputValue('#editgroupname'), 'parts.name');
  assert.equal(await page.locator('#groupdown').count(), 0);
  await follow(() => page.click('#groupup'));
  assert.deepEqual((await captions()).filter((c) => c.startsWith('group')),
    ['group #1 header (parts.name)', 'group #2 header (suppliers.name)', 'group #2 footer (suppliers.name)',
      'group #1 footer (parts.name)']);
  const groupTables = () => [...workingCopy().matchAll(/<group>\s*<table>(\w+)<\/table>/g)].map((m) => m[1]);
  assert.deepEqual(groupTables(), ['parts', 'suppliers']);
  // An item dragged into a group band, saved, then the groups moved back:
  // the item goes with its group and takes its new name.
  await dragItemTo('bodyfield1', 'group1header', 60, 0);
  await save();
  assert.deepEqual(await placeOf('group1headerfield1'), ['group1header', 60, 0]);
  await follow(() => page.click('.groupdescriptor a:text("parts.name") >> nth=0'));
  await follow(() => page.click('#groupdown'));
  assert.deepEqual(groupTables(), ['suppliers', 'parts']);
  assert.deepEqual(await placeOf('group0headerfield1'), ['group0header', 60, 0]);
  await shot('layout-groups');
});

test('a colour picked in the chooser colours the chosen items and the band', async () => {
  const popups = [];
  page.on('popup', (p) => popups.push(p.url()));
  await follow(() => page.click('#styletabset a:text("Font")'));
  await page.click('#bodyfield1');
  await page.click('#colourfont');
  const chooser = page.locator('#colourchooser');
  await chooser.waitFor();
  assert.equal(await chooser.getAttribute('aria-label'), 'Text colour');
  assert.equal(await chooser.locator('.chooserpalette button.colourswatch').count(), 216);
  assert.equal(await chooser.locator('.chooserused').count(), 0, 'no font colours yet');
  await chooser.locator('.chooserpalette button[title="3366CC"]').hover();
  await eventually(() => page.evaluate(() => getComputedStyle(document.getElementById('chooserpreview')).backgroundColor),
    'rgb(51, 102, 204)');
  await chooser.locator('.chooserpalette button[title="CC0000"]').click();
  await chooser.waitFor({ state: 'detached' });
  assert.deepEqual(await settled(page, () => fields('bodyfield1', ['fontcolour']), ['CC0000']), ['CC0000']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('bodyfield1')).color), 'rgb(204, 0, 0)');
  await save();
  assert.equal(await field('bodyfield1fontcolour'), 'CC0000');

  // The report's colour is offered the next time.
  await page.click('#group0headerfield1');
  await page.click('#colourfont');
  await chooser.waitFor();
  assert.deepEqual(await chooser.locator('.chooserused button').evaluateAll((bs) => bs.map((b) => b.title)), ['CC0000']);
  await chooser.locator('.chooserused button[title="CC0000"]').click();
  await chooser.waitFor({ state: 'detached' });
  assert.deepEqual(await settled(page, () => fields('group0headerfield1', ['fontcolour']), ['CC0000']), ['CC0000']);

  // The body's colour, typed in.
  await follow(() => page.click('.groupdescriptor a:text-is("body")'));
  await page.click('#groupcolour');
  await chooser.waitFor();
  await page.fill('#chooserhex', 'ffeecc');
  await page.press('#chooserhex', 'Enter');
  await chooser.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('body')).backgroundColor), 'rgb(255, 238, 204)');
  await save();
  assert.match(workingCopy(), /<body>[\s\S]*?<colour>ffeecc<\/colour>/);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('body')).backgroundColor), 'rgb(255, 238, 204)');
  assert.deepEqual(popups, [], 'no window opened');
  await shot('layout-coloured');
});

test('no script error on the Layout tab and its toolbars', async () => {
  for (const tab of ['Data', 'Labels', 'Formulas', 'Specials', 'Images', 'Groups']) {
    await follow(() => page.click(`#fieldtabset a:text("${tab}")`));
  }
  for (const tab of ['Font', 'Align', 'Other', 'Sort']) {
    await follow(() => page.click(`#styletabset a:text("${tab}")`));
  }
  await follow(() => page.click('#fieldtabset a:text("Labels")'));
  await follow(() => page.click('#texteditorbutton'));
  await page.fill('#texteditortext', 'From the editor');
  await follow(() => page.click('#addlabel'));
  assert.equal((await page.textContent('#headerlabel1')).trim(), 'From the editor');
  await follow(() => page.click('#maintablist a:text("Tables")'));
  await follow(() => page.click('#maintablist a:text("Layout")'));
  assert.deepEqual(scriptErrors, []);
});
