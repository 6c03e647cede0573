// The built-in PDF writer against the preview in Chromium, sample by sample:
// the same number of pages, the same words on each page (a chart's words,
// text in the PDF, are left out: the preview shows the chart as a picture),
// and every word within a millimetre of where the preview shows it. With
// ORVANDEL_SCREENSHOTS set, the first page of each is kept there twice: as
// the preview shows it and rasterised from the PDF (pdftoppm).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, signIn, testDbSettings, sourceDir } from './harness.mjs';

const samplesFolder = path.join(sourceDir, 'tests', 'fixtures', 'reports');
// The samples whose own output is a web page: the preview shows them.
const samples = readdirSync(samplesFolder).filter((n) => n.endsWith('.xml') &&
  !/<output>pdf<\/output>/i.test(readFileSync(path.join(samplesFolder, n), 'latin1')));
// Variants of two samples for the paper and the page breaks: each its text
// changed by edit.
const variants = [
  ['OrderRegister-Letter', 'OrderRegister.xml', (t) => t.replace('<pagesize>A4</pagesize>', '<pagesize>Letter</pagesize>')],
  ['OrderRegister-landscape', 'OrderRegister.xml', (t) => t.replace('<landscape>no</landscape>', '<landscape>yes</landscape>')],
  ['OrderRegister-header-only', 'OrderRegister.xml', (t) => t.replace('<showpagefooter>yes', '<showpagefooter>no')],
  ['OrderRegister-footer-only', 'OrderRegister.xml', (t) => t.replace('<showpageheader>yes', '<showpageheader>no')],
  ['OrderRegister-no-page-bands', 'OrderRegister.xml',
    (t) => t.replace('<showpageheader>yes', '<showpageheader>no').replace('<showpagefooter>yes', '<showpagefooter>no')],
  ['SalesByCountry-new-page-before-group', 'SalesByCountry.xml',
    (t) => t.replace('<groupheader>', '<groupheader>\r\n    <newpagebefore>yes</newpagebefore>')],
  ['SalesByCountry-new-page-after-group', 'SalesByCountry.xml',
    (t) => t.replace('<groupfooter>', '<groupfooter>\r\n    <newpageafter>yes</newpageafter>')],
  ['SalesByCountry-report-footer-alone', 'SalesByCountry.xml',
    (t) => t.replace('<footer>', '<footer>\r\n    <newpagebefore>yes</newpagebefore>')],
];
const shots = process.env.ORVANDEL_SCREENSHOTS || '';
const mmPerPx = 25.4 / 96;
const mmPerPt = 25.4 / 72;

let server;
let browser;
let page;
let scratch;

before(async () => {
  // No renderer program: the built-in writer.
  server = await startServer({ settings: `${testDbSettings()}[Settings]\r\nPrincePath=\r\n` });
  const reports = path.join(server.home, 'reports');
  mkdirSync(reports, { recursive: true });
  for (const name of samples) copyFileSync(path.join(samplesFolder, name), path.join(reports, name));
  for (const [name, base, edit] of variants) {
    const text = readFileSync(path.join(samplesFolder, base), 'latin1');
    const changed = edit(text);
    assert.notEqual(changed, text, name);
    writeFileSync(path.join(reports, `${name}.xml`), changed, 'latin1');
  }
  scratch = mkdtempSync(path.join(tmpdir(), 'orvandel-pdf-'));
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(server.url);
  await signIn(page, 'root', 'orvandel-root');
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// Every word of every page element as the preview lays it out: its text and
// its box's top left corner in millimetres from the paper's corner.
function previewWords() {
  const mm = 25.4 / 96;
  return [...document.querySelectorAll('.showpage, .reportpage, .hidepage')].map((sheet) => {
    const paper = sheet.getBoundingClientRect();
    const words = [];
    const walker = document.createTreeWalker(sheet, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent;
      for (const m of text.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const r = range.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        words.push({ text: m[0], x: (r.left - paper.left) * mm, y: (r.top - paper.top) * mm });
      }
    }
    // Pictures: a chart's words are in its picture here, text in the PDF.
    const pictures = [...sheet.querySelectorAll('img')].map((img) => {
      const r = img.getBoundingClientRect();
      return { left: (r.left - paper.left) * mm, top: (r.top - paper.top) * mm,
        right: (r.right - paper.left) * mm, bottom: (r.bottom - paper.top) * mm };
    });
    return { words, pictures, width: paper.width * mm, height: paper.height * mm };
  });
}

// The words of each page of a PDF with their boxes (pdftotext -bbox), in
// millimetres from the paper's corner.
function pdfWords(file) {
  const out = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
  const pages = [];
  for (const line of out.split('\n')) {
    if (line.includes('<page ')) pages.push([]);
    const m = line.match(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)<\/word>/);
    if (m && pages.length) {
      const text = m[3].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
        .replace(/&apos;/g, "'").replace(/&amp;/g, '&');
      pages[pages.length - 1].push({ text, x: Number(m[1]) * mmPerPt, y: Number(m[2]) * mmPerPt });
    }
  }
  return pages;
}

async function openSample(sample, extra) {
  await page.goto(`${server.url}?reportname=${sample}&previewtype=print${extra}`);
  if ((await page.title()) === 'Set Parameters') {
    await page.fill('input[name="Param0"]', '3');
    await Promise.all([page.waitForNavigation(), page.click('a[title="Run Report"]')]);
  }
}

for (const sample of [...samples, ...variants.map(([name]) => `${name}.xml`)]) {
  test(`${sample}: the PDF has the preview's pages, words and positions`, async () => {
    await openSample(sample, '&singlepage=t');
    assert.equal(await page.title(), 'Orvandel', (await page.content()).slice(0, 2000));
    const preview = await page.evaluate(previewWords);
    assert.ok(preview.length >= 1, 'the preview shows pages');

    const answer = await page.request.get(
      `${server.url}?reportname=${sample}&previewtype=print&outputformat=pdf&Param0=3&parametersloaded=true`);
    assert.equal(answer.headers()['content-type'], 'application/pdf');
    const file = path.join(scratch, `${sample}.pdf`);
    writeFileSync(file, await answer.body());
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    assert.match(info, new RegExp(`Pages:\\s+${preview.length}\\n`), info);
    // The paper: the preview's sheet is the page, margins included.
    const size = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
    assert.ok(size, info);
    assert.ok(Math.abs(Number(size[1]) * mmPerPt - preview[0].width) < 0.5, `${size[0]}: ${preview[0].width} mm wide`);
    assert.ok(Math.abs(Number(size[2]) * mmPerPt - preview[0].height) < 0.5, `${size[0]}: ${preview[0].height} mm tall`);
    const inPicture = (w, pictures) => pictures.some((b) =>
      w.x >= b.left - 1 && w.x <= b.right + 1 && w.y >= b.top - 1 && w.y <= b.bottom + 1);
    const pdf = pdfWords(file).map((words, p) =>
      words.filter((w) => !inPicture(w, preview[p]?.pictures || [])));
    assert.equal(pdf.length, preview.length);

    const misplaced = [];
    pdf.forEach((words, p) => {
      // pdftotext gives right-to-left words letter by letter, and a control
      // character, shown as a box of its code in both, as the box's two
      // rows of hex digits.
      const hexBox = (c) => {
        const code = c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
        return [code.slice(0, 2), code.slice(2)];
      };
      const sorted = (list) => list.map((w) => w.text)
        .flatMap((t) => (/[\u0590-\u08ff]/.test(t) ? [...t] : [t]))
        .flatMap((t) => (/^[\u0000-\u001f\u007f-\u009f]$/.test(t) ? hexBox(t) : [t])).sort();
      assert.deepEqual(sorted(words), sorted(preview[p].words), `the words of page ${p + 1}`);
      // Each preview word against the nearest PDF word of the same text.
      const left = [...words];
      for (const w of preview[p].words) {
        let best = -1;
        let distance = Infinity;
        left.forEach((candidate, i) => {
          if (candidate.text !== w.text) return;
          const d = Math.hypot(candidate.x - w.x, candidate.y - w.y);
          if (d < distance) { distance = d; best = i; }
        });
        if (best < 0) continue;
        const found = left.splice(best, 1)[0];
        if (Math.abs(found.x - w.x) > 1 || Math.abs(found.y - w.y) > 1) {
          misplaced.push(`page ${p + 1} "${w.text}": preview ${w.x.toFixed(1)}, ${w.y.toFixed(1)} mm; ` +
            `PDF ${found.x.toFixed(1)}, ${found.y.toFixed(1)} mm`);
        }
      }
    });
    assert.deepEqual(misplaced.slice(0, 20), []);

    if (shots) {
      mkdirSync(shots, { recursive: true });
      const name = sample.replace(/\.xml$/, '');
      await page.locator('.showpage, .reportpage').first()
        .screenshot({ path: path.join(shots, `${name}-preview-page1.png`) });
      execFileSync('pdftoppm', ['-r', '96', '-f', '1', '-l', '1', '-singlefile', '-png', file,
        path.join(shots, `${name}-pdf-page1`)]);
    }
  });
}
