// Runs the page's timedemo RUNS times in headless Chromium, each in a fresh page, and prints
// each run's summary line. Arguments: URL RUNS. Environment: CHROMIUM (the browser).
import { chromium } from 'playwright-core';

const [url, runs = '5'] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || 'chromium',
  args: ['--no-sandbox'],
});
for (let i = 0; i < Number(runs); i++) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('pageerror: ' + e.message));
  await page.goto(url + '?timedemo');
  await page.waitForFunction(() => window.engineState.ended, null, { timeout: 120000 });
  console.log(await page.textContent('#summary'));
  await page.close();
}
await browser.close();
