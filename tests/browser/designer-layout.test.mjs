// The designer's Layout tab (toolbar.js, layout.js) on the page the server
// writes (fixture-pages.mjs): seven sections with a 20 px grid picture and
// items of every kind, the Groups tab on the body section and the Font tab.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { answerShown, designerPages, dragBy, pointOf, postedFields, settled } from './designer-harness.mjs';
import { eventually } from './harness.mjs';

const pages = designerPages();
const openLayout = () => pages.open('layout.html');

const field = (page, name) => page.inputValue(`[name="${name}"]`);
const fields = (page, item, names) => Promise.all(names.map((n) => field(page, item + n)));
const selected = (page) => page.evaluate(() => [...document.querySelectorAll('.selecteditem')].map((e) => e.id).sort());
const info = (page) => Promise.all(['fieldtypeinfo', 'fieldpositionx', 'fieldpositiony', 'fieldfontsize']
  .map((id) => page.inputValue(`#${id}`)));

// Saves the page and returns the fields it posted, once the answer is shown.
async function save(page) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST'),
    page.click('#savebutton'),
  ]);
  await answerShown(page);
  return postedFields(request);
}

// Values of fields, read until they are the ones expected (see settled).
const fieldsNow = (page, names, expected) =>
  settled(page, () => Promise.all(names.map((n) => field(page, n))), expected);

describe('layout view', () => {
  test('items sit in their sections at x + 30 and y, and the page posts them unchanged', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    const placed = await page.evaluate(() => {
      const item = document.getElementById('bodyfield1');
      const section = document.getElementById('body');
      const a = item.getBoundingClientRect();
      const b = section.getBoundingClientRect();
      return [item.parentNode.id, Math.round(a.left - b.left - section.clientLeft), Math.round(a.top - b.top - section.clientTop)];
    });
    assert.deepEqual(placed, ['body', 10, 0], 'stored x 10, y 0 is 10 px into the body section');
    assert.equal(await page.evaluate(() => document.getElementById('footerimage1').parentNode.id), 'footer');
    const posted = await save(page);
    assert.equal(posted.savechanges, 'true');
    assert.deepEqual([posted.bodyfield1x, posted.bodyfield1y, posted.bodyfield1section], ['40', '0', 'body']);
    assert.deepEqual([posted.headerlabel2y, posted.footerimage1stretch], ['-45', 'true']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a drag snaps to the 20 px grid with the grid and position shown; Alt moves freely', { timeout: 30000 }, async () => {
    const cases = [
      { alt: false, x: '510', y: '0', tip: 'x 480   y 0   pageheader   \u25a6 20', grid: true },
      { alt: true, x: '503', y: '3', tip: 'x 473   y 3   pageheader', grid: false },
    ];
    for (const c of cases) {
      const { page, problems } = await openLayout();
      let during;
      await dragBy(page, await pointOf(page, '#pageheaderspecial1'), -127, -7, {
        alt: c.alt,
        during: async () => {
          during = {
            tip: await page.textContent('.dragtip'),
            grid: await page.evaluate(() => document.getElementById('pageheader').classList.contains('snapgrid')),
            x: await page.inputValue('#fieldpositionx'),
          };
        },
      });
      assert.equal(during.tip, c.tip, `alt ${c.alt}`);
      assert.equal(during.grid, c.grid, `grid shown, alt ${c.alt}`);
      assert.equal(during.x, String(Number(c.x) - 30), 'the toolbar shows x live');
      assert.deepEqual(await fields(page, 'pageheaderspecial1', ['x', 'y', 'section']), [c.x, c.y, 'pageheader']);
      assert.equal(await page.locator('.dragtip, .layoutguide').count(), 0, 'feedback gone after the drop');
      assert.equal(await page.evaluate(() => document.querySelector('.snapgrid')), null);
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  test('an edge near another item\'s edge lines up with it and shows a guide', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    let guides;
    // bodyfield2 (x 140) moved 127 px left comes within 3 px of bodyfield1's x 10.
    await dragBy(page, await pointOf(page, '#bodyfield2'), -127, 0, {
      during: async () => {
        guides = await page.evaluate(() => [...document.querySelectorAll('.layoutguide.verticalguide')].map((g) => {
          const section = document.getElementById('body');
          return Math.round(g.getBoundingClientRect().left - section.getBoundingClientRect().left - section.clientLeft);
        }));
      },
    });
    assert.ok(guides.includes(10), `a vertical guide at x 10: ${guides}`);
    assert.deepEqual(await fields(page, 'bodyfield2', ['x', 'y']), ['40', '0']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('items resize from their right and bottom edges, snapping to the grid', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await dragBy(page, await pointOf(page, '#footersummary1', -2, null), 33, 0);
    await dragBy(page, await pointOf(page, '#footersummary1', null, -2), 0, 17);
    assert.deepEqual(await fields(page, 'footersummary1', ['width', 'height', 'x', 'y']), ['130', '30', '40', '10']);
    // The grip at the corner of a selected item resizes both ways; a thin
    // line (the page header's 2 px box) moves when taken by its edge.
    await page.click('#footersummary1');
    const grip = await pointOf(page, '#footersummary1', -1, -1);
    await dragBy(page, { x: grip.x + 3, y: grip.y + 3 }, 20, 20);
    assert.deepEqual(await fields(page, 'footersummary1', ['width', 'height']), ['150', '50']);
    await dragBy(page, await pointOf(page, '#pageheaderbox1', 300, -1), 0, -20, { alt: true });
    assert.deepEqual(await fields(page, 'pageheaderbox1', ['y', 'height']), ['15', '2']);
    // A graph's picture takes the item's size.
    await dragBy(page, await pointOf(page, '#bodygraph1', -2, -2), 14, 0, { alt: true });
    assert.deepEqual(await fields(page, 'bodygraph1', ['width', 'height']), ['50', '36']);
    assert.equal(await page.getAttribute('#bodygraph1 img', 'width'), '50');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a section\'s bottom edge drags its height, in the report\'s unit', { timeout: 30000 }, async () => {
    const cases = [
      { alt: false, dy: 19, height: '15.9', pixels: 60 }, // snapped to 60 px, three grid steps
      { alt: true, dy: 19, height: '16', pixels: 11 * 96 / 25.4 + 19 },
      // Not shorter than the lowest item (the graph, down to 38 px).
      { alt: false, dy: -30, height: '10.6', pixels: 40 },
      { alt: true, dy: -30, height: '10.1', pixels: 38 },
    ];
    for (const c of cases) {
      const { page, problems } = await openLayout();
      let tip;
      await dragBy(page, await pointOf(page, '#body > .sectionresizer'), 0, c.dy, {
        alt: c.alt,
        during: async () => { tip = await page.textContent('.dragtip'); },
      });
      assert.equal(tip, `height ${c.height}mm`);
      const heights = await page.evaluate(() => [...document.getElementsByName('bodyheight')].map((e) => e.value));
      assert.deepEqual(heights, [c.height, c.height], `alt ${c.alt}`);
      const shown = await page.evaluate(() => document.getElementById('body').clientHeight);
      assert.ok(Math.abs(shown - Number(c.height) * 96 / 25.4) < 1, `shown ${shown}`);
      assert.ok(Math.abs(Number(c.height) * 96 / 25.4 - c.pixels) < 0.5, `${c.height}mm is ${c.pixels} px`);
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  // (Shift-click, bold, font size, align left and Ctrl-click are tested on
  // the real page, designer-layout-page.test.mjs.)
  test('the largest font and the font list act on every selected item', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await page.click('#bodyfield1');
    await page.click('#bodyfield2', { modifiers: ['Shift'] });
    assert.deepEqual([await field(page, 'bodyfield1fontsize'), await field(page, 'bodyfield2fontsize')], ['12', '10']);
    const sizes = async () => [await field(page, 'bodyfield1fontsize'), await field(page, 'bodyfield2fontsize')];
    await page.evaluate(() => normalize('down'));
    assert.deepEqual(await sizes(), ['10', '10']);
    await page.click('#bodyfield1');
    await page.evaluate(() => upFontSize());
    await page.click('#bodyfield2', { modifiers: ['Shift'] });
    await page.evaluate(() => normalize('up'));
    assert.deepEqual(await sizes(), ['11', '11']);
    await page.selectOption('#fontselect', 'Liberation Mono');
    assert.deepEqual([await field(page, 'bodyfield1fontname'), await field(page, 'bodyfield2fontname')],
      ['Liberation Mono', 'Liberation Mono']);
    assert.equal(await page.evaluate(() => document.getElementById('bodyfield2').style.fontFamily), '"Liberation Mono"');
    const posted = await save(page);
    assert.deepEqual([posted.bodyfield1selected, posted.bodyfield2selected, posted.bodyfield2fontsize], ['true', 'true', '11']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // (Nudging, Escape and Delete are tested on the real page.)
  test('keys typed into a toolbar control stay there', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await page.click('#bodyfield1');
    await page.focus('#fontselect');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Delete');
    await eventually(() => fields(page, 'bodyfield1', ['x', 'y', 'delete']), ['40', '0', '']);
    assert.deepEqual(await selected(page), ['bodyfield1']);
    // Back on the layout, the keys act again.
    await page.click('#bodyfield1');
    await page.keyboard.press('ArrowLeft');
    await eventually(() => fields(page, 'bodyfield1', ['x', 'y']), ['39', '0']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a rubber band over empty space selects what it touches; Shift adds to the selection', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await page.click('#footersummary1');
    // From the body's empty lower right corner to the left of bodyfield2.
    await dragBy(page, await pointOf(page, '#body', -10, -8), -520, -25);
    assert.deepEqual(await selected(page), ['bodyfield2', 'bodyformula1', 'bodygraph1', 'bodyparameter1']);
    assert.equal(await page.locator('.rubberband').count(), 0);
    await page.keyboard.down('Shift');
    await dragBy(page, await pointOf(page, '#group0footer', -10, -8), -700, -10);
    await page.keyboard.up('Shift');
    assert.deepEqual(await selected(page),
      ['bodyfield2', 'bodyformula1', 'bodygraph1', 'bodyparameter1', 'group0footersummary1']);
    // A click on empty space clears.
    await page.mouse.click(...Object.values(await pointOf(page, '#footer', -5, -5)));
    assert.deepEqual(await selected(page), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a rubber band released before its next frame selects by where it was released', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    const from = await pointOf(page, '#body', -10, -8);
    // Press, move and release within one task: no display frame comes between.
    await page.evaluate(([x, y]) => {
      const outer = document.elementFromPoint(x, y);
      const at = (type, cx, cy) => new PointerEvent(type, {
        bubbles: true, cancelable: true, pointerId: 7, pointerType: 'mouse', button: 0, buttons: type === 'pointerup' ? 0 : 1,
        clientX: cx, clientY: cy,
      });
      outer.dispatchEvent(at('pointerdown', x, y));
      document.dispatchEvent(at('pointermove', x - 520, y - 25));
      document.dispatchEvent(at('pointerup', x - 520, y - 25));
    }, [from.x, from.y]);
    assert.deepEqual(await selected(page), ['bodyfield2', 'bodyformula1', 'bodygraph1', 'bodyparameter1']);
    assert.equal(await page.locator('.rubberband').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a section height typed in the toolbar is one step for Undo, however many keys it took', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    const heights = () => page.evaluate(() => [...document.getElementsByName('bodyheight')].map((e) => e.value).join('|'));
    assert.equal(await heights(), '11|11');
    await page.click('input.heightedit', { clickCount: 3 });
    await page.keyboard.type('120');
    await page.evaluate(() => document.activeElement.blur());
    assert.equal(await heights(), '120|120');
    await page.keyboard.press('Control+z');
    await eventually(() => settled(page, heights, '11|11'), '11|11');
    await page.keyboard.press('Control+y');
    await eventually(() => settled(page, heights, '120|120'), '120|120');
    // Typing again after leaving the box is a new step.
    await page.click('input.heightedit');
    await page.keyboard.press('End');
    await page.keyboard.type('5');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Control+z');
    await eventually(() => settled(page, heights, '120|120'), '120|120');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('dragging one of several selected items moves them all', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    await page.click('#bodyformula1');
    await page.click('#bodyparameter1', { modifiers: ['Shift'] });
    await dragBy(page, await pointOf(page, '#bodyformula1'), 0, 20, { alt: true });
    assert.deepEqual(await fields(page, 'bodyformula1', ['x', 'y']), ['290', '20']);
    assert.deepEqual(await fields(page, 'bodyparameter1', ['x', 'y']), ['390', '20']);
    assert.deepEqual(await fields(page, 'bodyfield1', ['x', 'y']), ['40', '0']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('section and item switches write their hidden fields', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    // One link at a time: each runs its script a moment after the click.
    for (const [button, name] of [['#suppressgrouptext', 'bodysuppress'], ['#newpagebefore', 'bodynewpagebefore'],
      ['#suppressemptysection', 'bodysuppressempty']]) {
      await page.click(button);
      await fieldsNow(page, [name], ['true']);
    }
    await page.fill('input.heightedit', '55');
    const sectionFields = () => page.evaluate(() => ['bodysuppress', 'bodynewpagebefore', 'bodysuppressempty', 'bodyheight']
      .map((name) => [...document.getElementsByName(name)].map((e) => e.value).join('|')));
    assert.deepEqual(await settled(page, sectionFields, ['true', 'true', 'true', '55|55']), ['true', 'true', 'true', '55|55']);
    assert.equal(await page.getAttribute('#newpagebefore', 'class'), 'newpageselected');
    const boxHeight = await page.evaluate(() => document.getElementById('body').getBoundingClientRect().height);
    assert.ok(Math.abs(boxHeight - (55 * 96 / 25.4 + 2)) < 0.5, `the box follows: ${boxHeight}`);
    assert.match(await page.getAttribute('#body', 'class'), /suppressedsection/);
    await page.click('#suppressgrouptext');
    await eventually(() => fieldsNow(page, ['bodysuppress'], ['false']), ['false']);
    // Item switches: suppress, stretch or tile a picture.
    await page.click('#headerimage1');
    await page.evaluate(() => setImage('stretch'));
    assert.equal(await field(page, 'headerimage1stretch'), 'true');
    assert.equal(await page.locator('#headerimage1 img.reportimage').count(), 1);
    await page.evaluate(() => suppress());
    assert.equal(await field(page, 'headerimage1suppress'), 'true');
    await page.click('#footerimage1');
    await page.evaluate(() => setImage('tile'));
    assert.equal(await field(page, 'footerimage1stretch'), 'false');
    assert.equal(await page.locator('#footerimage1 img').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the toolbars\' functions post the page with their field set', { timeout: 30000 }, async () => {
    const cases = [
      ["groupEditSubmit('groups', 'body')", { fieldpage: 'groups', group: 'body', section: '', groupname: '' }],
      ["groupEditSubmit('groups', 'customers.name', 'header')", { fieldpage: 'groups', group: 'customers.name', section: 'header' }],
      ["groupChangeSubmit('groups', 'customers.name', 'footer')", { fieldpage: 'groups', group: '', groupname: 'customers.name' }],
      ["reverseGroupTemp(0); mainSubmit()", { group0reverse: 'true', savechanges: 'true' }],
      ["pageSubmit('fields')", { mainpage: 'fields', savechanges: '' }],
      ["styleSubmit('align')", { stylepage: 'align' }],
      ["fieldSubmit('labels')", { fieldpage: 'labels' }],
      ["doSubmit('data')", { newfieldtype: 'data', bodyfield1x: '40' }],
      ["mainSubmit('saveas')", { programbutton: 'saveas', savechanges: '' }],
      ['press Enter in the section height', { savechanges: 'true', bodyheight: '11' }],
    ];
    for (const [call, expected] of cases) {
      const { page, problems } = await openLayout();
      const token = await page.inputValue('input[name="csrftoken"]');
      const posting = page.waitForRequest((r) => r.method() === 'POST');
      if (call.startsWith('press')) await page.press('input.heightedit', 'Enter');
      else await page.evaluate(call);
      const posted = postedFields(await posting);
      await answerShown(page);
      const actual = Object.fromEntries(Object.keys(expected).map((name) => [name, posted[name]]));
      assert.deepEqual(actual, expected, call);
      assert.equal(posted.csrftoken, token, 'the page\'s change token');
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  test('a group edit saves unsaved moves first; leaving with them asks, Save does not', { timeout: 30000 }, async () => {
    const { page, problems } = await openLayout();
    let asked = 0;
    page.on('dialog', (dialog) => {
      asked += 1;
      dialog.type() === 'confirm' ? dialog.accept() : dialog.dismiss();
    });
    await dragBy(page, await pointOf(page, '#bodyfield1'), 40, 0);
    // The background post encodes its fields as the browser encodes the form.
    await page.evaluate(() => {
      document.getElementsByName('bodyfield2fontname')[0].value = 'Gr\u00f6\u00dfe \u20ac 5% & \u2713 \ud83d\ude00';
    });
    const requests = [];
    page.on('request', (r) => {
      if (r.method() === 'POST') requests.push(r);
    });
    await Promise.all([answerShown(page), page.evaluate(() => createGroup())]);
    assert.equal(requests.length, 2);
    const first = postedFields(requests[0]);
    const second = postedFields(requests[1]);
    assert.deepEqual([first.bodyfield1x, first.groupedittype, first.savechanges], ['80', '', '']);
    assert.equal(second.groupedittype, 'addgroup');
    const raw = (request) => request.postData().split('&').find((p) => p.startsWith('bodyfield2fontname='));
    assert.equal(raw(requests[0]), raw(requests[1]));
    assert.match(raw(requests[0]), /^bodyfield2fontname=Gr%C3%B6%C3%9Fe\+%E2%82%AC\+5%25\+%26\+%E2%9C%93\+%F0%9F%98%80$/);
    assert.equal(asked, 0);

    const other = await openLayout();
    other.page.on('dialog', (dialog) => {
      asked += 1;
      dialog.dismiss();
    });
    await dragBy(other.page, await pointOf(other.page, '#bodyfield1'), 40, 0);
    await other.page.evaluate(() => { location.href = 'tables.html'; });
    await other.page.waitForTimeout(300);
    assert.equal(asked, 1, 'leaving asks');
    assert.ok(other.page.url().endsWith('/layout.html'));
    await save(other.page);
    await answerShown(other.page);
    assert.equal(asked, 1, 'Save does not ask');
    assert.deepEqual(problems, []);
    assert.deepEqual(other.problems, []);
    await page.close();
    await other.page.close();
  });
});
