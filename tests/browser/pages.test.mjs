// The preview's pages are the PDF's pages: for a table of reports (one, two
// and forty pages; groups with new pages before and after; page header and
// footer on and off; portrait and landscape; A4 and Letter) the PDF that
// WeasyPrint makes through tools/render-pdf has as many pages as the preview
// shows in Chromium, each page starts with the same record, and every page of
// the preview carries its page footer with its "Page N of M". The report
// header stands under the page header and the report footer above the page
// footer in both. Some cases leave pictures for the eye: the preview page by
// page and all at once (Chromium) beside the PDF's pages (pdftoppm), in
// $ORVANDEL_SCREENSHOTS, else in "screenshots/pages" beside the server program.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { designerSession, previewPageCount, serverBin, sourceDir } from './harness.mjs';

const renderer = path.join(sourceDir, 'tools', 'render-pdf');
const shots = process.env.ORVANDEL_SCREENSHOTS || path.join(path.dirname(serverBin), 'screenshots', 'pages');
const base = readFileSync(path.join(sourceDir, 'tests', 'fixtures', 'reports', 'OrderRegister.xml'),
  'latin1');

const session = designerSession({ settings: `[Settings]\r\nPrincePath=${renderer}\r\n` });
before(() => mkdirSync(shots, { recursive: true }));

// A text as report files keep it: every character but blanks, digits and
// letters as a character reference.
function encoded(text) {
  return [...text].map((c) => (/[ 0-9A-Za-z]/.test(c) ? c : `&#${c.charCodeAt(0)};`)).join('');
}

function setTag(text, tag, value) {
  const pattern = new RegExp(`<${tag}>[^<]*</${tag}>`);
  assert.match(text, pattern, tag);
  return text.replace(pattern, `<${tag}>${value}</${tag}>`);
}

// A group on the order's status, its header showing the status.
function statusGroup({ before: newBefore = false, after: newAfter = false }) {
  const flags = (newBefore ? '    <newpagebefore>yes</newpagebefore>' : '') +
    (newAfter ? '    <newpageafter>yes</newpageafter>' : '');
  return '  <groups>\r\n    <group>\r\n      <table>orders</table>\r\n      <field>status</field>\r\n' +
    `    <groupheader>\r\n    <height>10</height>    <colour>eef2f6</colour>${newBefore ? flags : ''}\r\n` +
    '    <datafield>\r\n      <name>status</name>\r\n      <table>orders</table>\r\n' +
    '      <position>\r\n      <x-pos>0</x-pos>\r\n      <y-pos>8</y-pos>\r\n      <width>240</width>\r\n' +
    '      <height>18</height>\r\n      </position>\r\n      <style>\r\n' +
    '      <font-name>Verdana</font-name>\r\n      <bold>YES</bold>\r\n      <font-size>13</font-size>\r\n' +
    '      </style>\r\n    </datafield>\r\n    </groupheader>\r\n' +
    `    <groupfooter>\r\n    <height>6</height>    <colour>fff</colour>${newAfter ? flags : ''}\r\n` +
    '    </groupfooter>\r\n    </group>\r\n  </groups>\r\n';
}

// A report band of height mm with one bold label near its top; report files
// keep the footer's lines in "fields", the header's directly.
function reportBand(tag, height, label) {
  const [open, close] = tag === 'footer' ? ['    <fields>\r\n', '    </fields>\r\n'] : ['', ''];
  return `  <${tag}>\r\n${open}    <height>${height}</height>    <colour>fff</colour>\r\n` +
    `    <textfield>\r\n      <usertext>${label}</usertext>\r\n` +
    '      <position>\r\n      <x-pos>0</x-pos>\r\n      <y-pos>4</y-pos>\r\n      <width>400</width>\r\n' +
    '      <height>24</height>\r\n      </position>\r\n      <style>\r\n' +
    '      <font-name>Verdana</font-name>\r\n      <bold>YES</bold>\r\n      <font-size>16</font-size>\r\n' +
    `      </style>\r\n    </textfield>\r\n${close}  </${tag}>\r\n`;
}
const reportHeaderText = 'Orders of the demo shop';
const reportFooterText = 'End of the register';

// The order register (page header of 14 mm, footer of 8, lines of 8, 360
// orders) changed as a case says.
function report(c, output) {
  let text = setTag(base, 'output', output);
  text = setTag(text, 'pagesize', c.paper ?? 'A4');
  text = setTag(text, 'landscape', c.landscape ? 'yes' : 'no');
  text = setTag(text, 'showpageheader', c.header === false ? 'no' : 'yes');
  text = setTag(text, 'showpagefooter', c.footer === false ? 'no' : 'yes');
  if (c.lastOrder) {
    text = text.replace('  <select>\r\n  </select>\r\n',
      `  <select>\r\n    <function>${encoded(`{orders.order_id} <= ${c.lastOrder}`)}</function>\r\n  </select>\r\n`);
  }
  if (c.bodyHeight) {
    text = text.replace(/(<body>\r\n    <fields>\r\n    <height>)8(<\/height>)/, `$1${c.bodyHeight}$2`);
  }
  if (c.group) text = text.replace('  <groups>\r\n  </groups>\r\n', statusGroup(c.group));
  if (c.reportBands) {
    text = text.replace(/  <header>\r\n[^]*?<\/header>\r\n/, reportBand('header', 20, reportHeaderText));
    text = text.replace(/  <footer>\r\n[^]*?<\/footer>\r\n/, reportBand('footer', 12, reportFooterText));
    assert.ok(text.includes(reportHeaderText) && text.includes(reportFooterText), 'report bands');
  }
  return text;
}

// The paper of a case in CSS pixels (96 to the inch), turned for landscape.
function paperPixels(c) {
  const [width, height] = c.paper === 'Letter' ? [215.9, 279.4] : [210, 297];
  const px = (mm) => (mm * 96) / 25.4;
  return c.landscape ? [px(height), px(width)] : [px(width), px(height)];
}

// The first order of each page: the order number that starts a line.
function firstOrders(pagesText) {
  return pagesText.map((text) => (text.match(/^\s*(1\d{3})\s+\d\d\/\d\d\/\d{4}/m) ?? [])[1] ?? '');
}

const cases = [
  { name: 'one page', lastOrder: 1010, pages: 1 },
  // 243 mm less 14 and 8 for the page bands: 27 lines a page.
  { name: 'two pages', lastOrder: 1040, pages: 2, shots: true },
  // Lines of 24 mm, 9 a page.
  { name: 'forty pages', bodyHeight: 24, pages: 40 },
  { name: 'no page header or footer', lastOrder: 1100, header: false, footer: false, pages: 4 },
  { name: 'page header only', lastOrder: 1100, footer: false, pages: 4 },
  { name: 'page footer only', lastOrder: 1100, header: false, pages: 4, shots: true },
  // 156 mm less the bands: 16 lines.
  { name: 'A4 landscape', lastOrder: 1050, landscape: true, pages: 4 },
  // 225.4 mm less the bands: 25 lines.
  { name: 'Letter', paper: 'Letter', lastOrder: 1060, pages: 3 },
  // 161.9 mm less the bands: 17 lines.
  { name: 'Letter landscape', paper: 'Letter', landscape: true, lastOrder: 1050, pages: 3, shots: true },
  // Orders to 1120: 9 paid, 104 shipped, 7 cancelled, in that order.
  { name: 'groups', lastOrder: 1120, group: {}, pages: 5 },
  { name: 'groups with a new page before', lastOrder: 1120, group: { before: true }, pages: 6, shots: true },
  { name: 'groups with a new page after', lastOrder: 1120, group: { after: true }, pages: 6, shots: true },
  // 243 mm less the page bands and the report header of 20 mm: 25 lines,
  // then 15 and the report footer of 12 mm.
  { name: 'report header and footer', lastOrder: 1040, reportBands: true, pages: 2, shots: true },
  // 27 lines fill the second page; the report footer starts the third.
  { name: 'report footer on a page of its own', lastOrder: 1052, reportBands: true, pages: 3, footerAlone: true, shots: true },
];

for (const c of cases) {
  test(`${c.name}: the PDF has the preview's pages`, async () => {
    const { server, page } = session;
    const name = c.name.replace(/[^A-Za-z]/g, '');
    const reports = path.join(server.home, 'reports');
    writeFileSync(path.join(reports, `${name}.xml`), report(c, 'html'), 'latin1');
    writeFileSync(path.join(reports, `${name}Pdf.xml`), report(c, 'pdf'), 'latin1');

    // The preview, all pages at once.
    await page.goto(`${server.url}?reportname=${name}.xml&previewtype=print&singlepage=t`);
    assert.equal(await page.title(), 'Orvandel', (await page.content()).slice(0, 2000));
    const sheets = await page.$$eval('form > .showpage, form > .hidepage, form > .reportpage',
      (els) => els.map((el) => ({
        id: el.id,
        box: el.getBoundingClientRect().toJSON(),
        content: (el.querySelector('#pageheader, #reportheader, .groupbody, [class^="group0"]') ??
          el).getBoundingClientRect().toJSON(),
        look: [getComputedStyle(el).backgroundColor, getComputedStyle(el).boxShadow !== 'none'],
        text: [...el.querySelectorAll('.groupbody')].map((b) => b.textContent.trim()).join('\n'),
        footer: el.querySelector('#pagefooter')?.textContent ?? null,
        header: el.querySelector('#pageheader') !== null,
        bands: Object.fromEntries(['pageheader', 'reportheader', 'reportfooter', 'pagefooter']
          .map((id) => [id, el.querySelector(`#${id}`)?.getBoundingClientRect().toJSON()])),
      })));
    const count = sheets.length;
    assert.equal(count, c.pages, 'pages of the preview');
    assert.deepEqual(sheets.map((s) => s.id), sheets.map((_, i) => `page${i + 1}`));
    for (const [i, sheet] of sheets.entries()) {
      assert.equal(sheet.header, c.header !== false, `page header on page ${i + 1}`);
      if (c.footer === false) {
        assert.equal(sheet.footer, null, `no page footer on page ${i + 1}`);
      } else {
        assert.match(sheet.footer ?? '', new RegExp(`Page ${i + 1} of ${count}`), `page ${i + 1}`);
      }
    }
    // Each page is a sheet of the paper, white with a shadow, its bands inside
    // the margins of 27 and 16 mm; the sheets stand one under the other.
    const [paperWidth, paperHeight] = paperPixels(c);
    const margin = (mm) => (mm * 96) / 25.4;
    for (const [i, sheet] of sheets.entries()) {
      const where = `sheet ${i + 1}`;
      assert.ok(Math.abs(sheet.box.width - paperWidth) < 1, `${where}: ${sheet.box.width} wide`);
      assert.ok(Math.abs(sheet.box.height - paperHeight) < 1, `${where}: ${sheet.box.height} high`);
      assert.ok(Math.abs(sheet.content.left - sheet.box.left - margin(16)) < 1, `${where}: left margin`);
      assert.ok(Math.abs(sheet.content.top - sheet.box.top - margin(27)) < 1, `${where}: top margin`);
      assert.deepEqual(sheet.look, ['rgb(255, 255, 255)', true], where);
      if (i > 0) assert.ok(sheet.box.top >= sheets[i - 1].box.bottom + 8, `${where} under the one before`);
    }
    const previewFirsts = sheets.map((s) => (s.text.match(/^(1\d{3})/) ?? [])[1] ?? '');
    // The report header under the first page's header, the report footer
    // above the last page's footer, as on paper.
    if (c.reportBands) {
      const first = sheets[0].bands;
      const last = sheets[count - 1].bands;
      assert.ok(first.pageheader.bottom <= first.reportheader.top + 0.5, 'report header under the page header');
      assert.ok(last.reportfooter.bottom <= last.pagefooter.top + 0.5, 'report footer above the page footer');
      assert.equal(sheets.filter((s) => s.bands.reportheader).length, 1);
      assert.equal(sheets.filter((s) => s.bands.reportfooter).length, 1);
    }
    if (c.shots) await page.screenshot({ path: path.join(shots, `${name}-all.png`), fullPage: true });

    // The preview page by page counts the same pages.
    await page.goto(`${server.url}?reportname=${name}.xml&previewtype=print&pagereport=t`);
    const counted = await previewPageCount(page);
    assert.equal(counted, count, 'pages of the page counter');
    // Shown alone, each page is the same sheet with its own footer; the last
    // one too.
    const shown = c.shots ? [...new Set([1, 2, count])].filter((n) => n <= count) : [count];
    for (const n of shown) {
      if (count > 1) await page.evaluate((number) => setpage(number), n);
      const sheet = page.locator(`#page${n}`);
      const box = await sheet.boundingBox();
      assert.ok(Math.abs(box.height - paperHeight) < 1 && Math.abs(box.width - paperWidth) < 1,
        `page ${n} alone: ${box.width} x ${box.height}`);
      if (c.footer !== false) {
        assert.match(await sheet.locator('#pagefooter').textContent(), new RegExp(`Page ${n} of ${count}`));
      }
      // The sheet whole, without the toolbar that stays over the page's top.
      if (c.shots) {
        await sheet.screenshot({ path: path.join(shots, `${name}-page-${n}.png`),
          style: 'form > #reportbuttons { visibility: hidden; }' });
      }
    }

    // The PDF of the same report.
    const response = await page.request.get(`${server.url}?reportname=${name}Pdf.xml&previewtype=print`);
    assert.equal(response.headers()['content-type'], 'application/pdf');
    const pdf = path.join(server.home, `${name}.pdf`);
    writeFileSync(pdf, await response.body());
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    assert.equal(Number(info.match(/^Pages:\s+(\d+)/m)[1]), count, 'pages of the PDF');
    const pdfPages = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' })
      .split('\f').slice(0, count);
    assert.deepEqual(firstOrders(pdfPages), previewFirsts, 'the first order of every page');
    // Every page has its records (but a last one that holds only the report
    // footer), the first page the first order.
    if (!c.group) assert.equal(previewFirsts[0], '1001');
    assert.ok(previewFirsts.every((first, i) => /^1\d{3}$/.test(first) ||
      (c.footerAlone && i === count - 1 && first === '')), previewFirsts.join());
    if (c.reportBands) {
      const [first, last] = [pdfPages[0], pdfPages[count - 1]];
      assert.ok(first.indexOf('Order Register') >= 0 &&
        first.indexOf('Order Register') < first.indexOf(reportHeaderText), 'PDF: report header under the page header');
      assert.ok(last.indexOf(reportFooterText) >= 0 &&
        last.indexOf(reportFooterText) < last.indexOf('Orvandel demo shop'), 'PDF: report footer above the page footer');
    }
    if (c.shots) {
      for (const n of shown) {
        execFileSync('pdftoppm', ['-png', '-r', '96', '-f', String(n), '-l', String(n), '-singlefile', pdf,
          path.join(shots, `${name}-pdf-${n}`)]);
      }
    }
    if (c.footer !== false) {
      for (const [i, text] of pdfPages.entries()) assert.match(text, new RegExp(`Page ${i + 1} of ${count}`));
    }
    assert.deepEqual(session.errors, []);
  });
}
