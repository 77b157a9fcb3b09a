// Loads the daemon's pages in headless Chromium and reports what a person
// sees, one "key<TAB>value" line each: visible text checks, script errors,
// injected elements, the cells of the schedule table, and whether a
// cross-site image pointing at a state-changing page got through.
// Usage: node page_check.js <chromium> <base URL> <screenshot folder> <hostile text>
//
// With --foreign it opens one page of another host instead, which embeds the
// logger's pages itself, and reports when every embedded request has ended
// (foreignDone) and how many were left (foreignPending).
// Usage: node page_check.js --foreign <chromium> <page URL>
'use strict';
const { chromium } = require('playwright-core');

async function foreign(executable, url) {
  const browser = await chromium.launch({ executablePath: executable, args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const out = [];
  const say = (key, value) => out.push(key + '\t' + String(value).replace(/\s+/g, ' '));
  await page.goto(url, { waitUntil: 'load' });
  let done = true;
  try {
    await page.waitForFunction(() => window.__done === true, null, { timeout: 60000 });
  } catch (e) {
    done = false;
  }
  say('foreignDone', done);
  say('foreignPending', await page.evaluate(() => window.__pending));
  await browser.close();
  process.stdout.write(out.join('\n') + '\n');
}

async function main() {
  if (process.argv[2] === '--foreign') return foreign(process.argv[3], process.argv[4]);
  const [executable, base, shots, hostile] = process.argv.slice(2);
  const browser = await chromium.launch({ executablePath: executable, args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  const out = [];
  const say = (key, value) => out.push(key + '\t' + String(value).replace(/\s+/g, ' '));
  for (const uri of ['/ShowReceiveValue', '/OutputScheduleInfo', '/GetLog', '/GetLoggerSettings',
                     '/GetOutputScheduleLog', '/GetOutputControlFileList']) {
    const response = await page.goto(base + uri, { waitUntil: 'load' });
    const name = uri.slice(1);
    say(name + '.status', response.status());
    say(name + '.type', response.headers()['content-type']);
    const text = await page.evaluate(() => document.body ? document.body.innerText : '');
    say(name + '.hostileShownAsText', text.includes(hostile));
    say(name + '.injected', await page.evaluate(() => document.querySelectorAll('img,script').length + (window.__xss ? 100 : 0)));
    say(name + '.rows', await page.evaluate(() => document.querySelectorAll('tr').length));
    say(name + '.headerCells', await page.evaluate(() => document.querySelectorAll('th').length));
    say(name + '.redCells', await page.evaluate(
        () => Array.from(document.querySelectorAll('font[color="#FF0000"]')).map((f) => f.textContent).join(',')));
    say(name + '.text', text.slice(0, 4000));
    await page.screenshot({ path: shots + '/' + name + '.png', fullPage: true });
  }
  say('errors', errors.join(' | '));
  // A page of another site that embeds a state-changing page as an image;
  // the image has been answered once it is complete.
  await page.goto('data:text/html,<img src="' + base + '/ChangeLogLevel/0">', { waitUntil: 'load' });
  await page.waitForFunction(() => document.images.length === 1 && document.images[0].complete);
  say('crossSiteDone', true);
  await browser.close();
  process.stdout.write(out.join('\n') + '\n');
}

main().catch((e) => { process.stderr.write(String(e.stack || e) + '\n'); process.exit(1); });
