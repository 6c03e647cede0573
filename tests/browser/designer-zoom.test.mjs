// The Layout tab's zoom: the buttons and Ctrl+wheel step it from 50 % to
// 200 %; at every zoom a drag moves an item by the report's own pixels
// (the pointer's over the zoom), snapped to the grid; a rubber band selects
// what it touches; the zoom stays across answers; Fit fits the bands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { answered, designerSession, eventually, sourceDir } from './harness.mjs';
import { dragBy, pointOf } from './designer-harness.mjs';

let server;
let page;
const session = designerSession({ width: 1280, height: 800, ready: (s) => ({ server, page } = s) });
const follow = (action) => answered(page, action);
const field = (name) => page.inputValue(`[name="${name}"]`);
const zoomShown = () => page.textContent('.zoomshown');

test('a drag moves by the report\'s pixels at every zoom, snapped to the grid', async () => {
  copyFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'Customers.xml'),
    path.join(server.home, 'reports', 'Customers.xml'));
  await page.goto(server.url);
  await follow(() => page.click('tr:has(a:text-is("Customers")) a[title="Edit Report"]'));
  await follow(() => page.click('#maintablist a:text-is("Layout")'));
  assert.equal(await zoomShown(), '100 %');
  const cases = [
    // zoom, window pixels dragged, report pixels moved (on the 20 pixel grid)
    ['200 %', 80, 40],
    ['50 %', 20, 40],
    ['150 %', 60, 40],
  ];
  for (const [zoom, pixels, moved] of cases) {
    while ((await zoomShown()) !== zoom) {
      const percent = parseInt(await zoomShown(), 10);
      await page.getByRole('button', { name: percent < parseInt(zoom, 10) ? 'Zoom in (Ctrl+wheel)' : 'Zoom out (Ctrl+wheel)' }).click();
    }
    const x = Number(await field('bodyfield1x'));
    // Pressed near its top: at 50 % the item is 9 pixels tall, its lower edge a resize grip.
    await dragBy(page, await pointOf(page, '#bodyfield1', 20, 2), pixels, 0, { steps: 6 });
    await eventually(async () => Number(await field('bodyfield1x')) - x, moved, zoom);
  }
  // Ctrl and the wheel over the canvas: a step in.
  await page.mouse.move(...Object.values(await pointOf(page, '#body', 200, 4)));
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await eventually(zoomShown, '200 %');
  // A rubber band at 50 % from the canvas right of the body over its last field.
  for (let i = 0; i < 5; i++) await page.getByRole('button', { name: 'Zoom out (Ctrl+wheel)' }).click();
  await eventually(zoomShown, '50 %');
  const body = await page.locator('#body').boundingBox();
  const end = { x: body.x + body.width + 8, y: body.y + 4 };
  const email = await page.locator('#bodyfield4').boundingBox();
  await dragBy(page, end, email.x + 2 - end.x, 2, { steps: 6 });
  await eventually(() => page.evaluate(() => [...document.querySelectorAll('#body .selecteditem')].map((e) => e.id).sort()),
    ['bodyfield4']);
  // The zoom stays across an answer; Fit brings the widest band into the canvas.
  await follow(() => page.click('#styletabset a:text("Align")'));
  assert.equal(await zoomShown(), '50 %');
  await page.getByRole('button', { name: 'Fit the width of the window' }).click();
  await eventually(() => page.evaluate(() => {
    const outer = document.getElementById('reportwriterouter').getBoundingClientRect();
    const body = document.getElementById('body').getBoundingClientRect();
    return body.right <= outer.right && body.right > outer.right - 120;
  }), true);
  assert.deepEqual(session.errors, []);
});

// The rulers count in the report's unit from each band's left and top edge,
// at every zoom.
test('the rulers mark the report\'s unit along the bands and follow the zoom', async () => {
  await page.getByRole('button', { name: '100 %, actual size' }).click();
  await eventually(zoomShown, '100 %');
  const unit = await page.getAttribute('#rulertop', 'data-unit');
  assert.ok(['mm', 'cm', 'in', 'pt', 'px'].includes(unit), unit);
  // Where a numbered mark stands, in window pixels from the band's edge, over
  // the length it names in pixels: the zoom.
  const scales = () => page.evaluate(() => {
    const body = document.getElementById('body').getBoundingClientRect();
    const pixels = { mm: 96 / 25.4, cm: 96 / 2.54, in: 96, pt: 96 / 72, px: 1 }[document.getElementById('rulertop').dataset.unit];
    const across = [...document.querySelectorAll('#rulertop .rulermark')].slice(1, 3)
      .map((m) => (m.getBoundingClientRect().left - body.left) / (Number(m.textContent) * pixels));
    const band = document.querySelector('#rulerleft .rulerband[data-band="body"]');
    const down = [...band.querySelectorAll('.rulermark')].slice(0, 2)
      .map((m) => Math.round(m.getBoundingClientRect().top - body.top) || 0);
    return { across: across.map((s) => Math.round(s * 100) / 100), downStartsAtTheBand: down[0] };
  });
  assert.deepEqual(await scales(), { across: [1, 1], downStartsAtTheBand: 0 });
  await page.getByRole('button', { name: 'Zoom in (Ctrl+wheel)' }).click();
  await eventually(zoomShown, '125 %');
  await eventually(scales, { across: [1.25, 1.25], downStartsAtTheBand: 0 });
  assert.deepEqual(session.errors, []);
});
