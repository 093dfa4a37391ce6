// Loads every page listed in FOLDER/index.tsv in headless Chromium, hovers,
// focuses and clicks each element, and writes FOLDER/results.tsv: whether
// the page ran script (called fire(), or opened a dialog), or the
// document's ids and names took the place of the page's own objects.
//
//   node bench/xss/browse.js FOLDER [MATHJAX_PACKAGE_FOLDER]
//
// Pages are served as http://xss.test/...; MathJax's CDN address is served
// from the unpacked npm package when its folder is given; every other
// request is refused, so nothing leaves the machine.
const { chromium } = require('playwright-core');
const fs = require('fs');
const path = require('path');

const folder = path.resolve(process.argv[2]);
const mathjax = process.argv[3] ? path.resolve(process.argv[3]) : null;
// Any MathJax 3 address (a release or the floating "mathjax@3") gets the copy.
const mathjaxPrefix = /^\/npm\/mathjax@3[^/]*\//;
const maxElements = 60;

const lines = fs.readFileSync(path.join(folder, 'index.tsv'), 'utf8').trim().split('\n');
const header = lines[0].split('\t');
const entries = lines.slice(1).map((line) => {
  const cells = line.split('\t');
  return Object.fromEntries(header.map((name, i) => [name, cells[i]]));
});

function serve(route) {
  const url = new URL(route.request().url());
  if (url.host === 'xss.test') {
    const file = path.join(folder, decodeURIComponent(url.pathname));
    if (file.startsWith(folder) && fs.existsSync(file) && fs.statSync(file).isFile())
      return route.fulfill({ path: file, contentType: 'text/html; charset=utf-8' });
    return route.fulfill({ status: 404, body: '' });
  }
  const release = url.pathname.match(mathjaxPrefix);
  if (mathjax && url.host === 'cdn.jsdelivr.net' && release) {
    const file = path.join(mathjax, url.pathname.slice(release[0].length));
    if (file.startsWith(mathjax) && fs.existsSync(file))
      return route.fulfill({ path: file, contentType: 'application/javascript',
                             headers: { 'access-control-allow-origin': '*' } });
  }
  return route.abort();
}

async function visit(page, url) {
  await page.goto(url, { waitUntil: 'load', timeout: 5000 }).catch(() => {});
  await page.evaluate(() => window.MathJax && window.MathJax.startup &&
                            window.MathJax.startup.promise).catch(() => {});
  await page.waitForTimeout(60);
}

// Whether the document's ids and names took the place of the page's own
// objects: document.getElementById as an image, a second element "TOC".
function clobbered(page) {
  return page.evaluate(() => {
    const functions = ['getElementById', 'querySelector', 'querySelectorAll', 'createElement',
                       'getElementsByTagName'];
    return functions.some((name) => typeof document[name] !== 'function') ||
           !(document.body instanceof HTMLBodyElement) || typeof document.cookie !== 'string' ||
           document.querySelectorAll('[id="TOC"]').length > 1;
  }).catch(() => false);
}

async function nth(page, i) {
  const all = await page.$$('body *').catch(() => []);
  return all[i] || null;
}

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
                                          args: ['--no-sandbox'] });
  const context = await browser.newContext();
  let fired = 0;
  await context.exposeBinding('fire', () => { fired++; });
  await context.route('**/*', serve);
  const out = [header.concat(['fired']).join('\t')];
  for (const entry of entries) {
    fired = 0;
    const url = 'http://xss.test/' + entry.file;
    const page = await context.newPage();
    page.on('dialog', (dialog) => { fired++; dialog.dismiss().catch(() => {}); });
    await visit(page, url);
    if (await clobbered(page)) fired++;
    const count = Math.min(maxElements,
                           await page.evaluate(() => document.querySelectorAll('body *').length)
                                     .catch(() => 0));
    for (let i = 0; i < count; i++) {
      const element = await nth(page, i);
      if (!element) break;
      await element.hover({ force: true, timeout: 300 }).catch(() => {});
      await element.focus().catch(() => {});
    }
    await page.waitForTimeout(60);
    // Each click on a fresh load, since a click may navigate away.
    for (let i = 0; i < count && fired === 0; i++) {
      await visit(page, url);
      const element = await nth(page, i);
      if (!element) continue;
      await element.click({ force: true, timeout: 300, noWaitAfter: true }).catch(() => {});
      await page.waitForTimeout(60);
    }
    await page.close();
    out.push(header.map((name) => entry[name]).concat([fired > 0 ? 'yes' : 'no']).join('\t'));
  }
  await browser.close();
  fs.writeFileSync(path.join(folder, 'results.tsv'), out.join('\n') + '\n');
})().catch((error) => { console.error(error); process.exit(1); });
