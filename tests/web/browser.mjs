// The page in headless Chromium: the bundled fly-through's frames equal the native program's
// screenshots of the same frames byte for byte (played at the display's pace, and again as the
// timedemo, which must also print its summary line); a key pressed in live flight changes the
// picture; and nothing the page does logs an error.
// Arguments: BASE_URL SHOT_DIR SHOT_DIR_640, the native runs' frameNNNNN.png at 320x200 and at
// 640x480.
// Environment: CHROMIUM (the browser), PAGE_SHOTS=DIR to keep screenshots of the page.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import pngjs from 'pngjs';

const [base, shotDir, shotDir640] = process.argv.slice(2);
const keepShots = process.env.PAGE_SHOTS;
const failures = [];
const fail = (text) => { failures.push(text); console.log('FAILED: ' + text); };

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || 'chromium',
  args: ['--no-sandbox'],
});

// A page of the given run with its console and errors watched (unless `errorsWanted`).
// `grab` lists frames whose canvas pixels are kept (RGB, as the screenshots hold them).
// `watch.errorsWanted` may be set later, before a step that is to fail.
async function open(query, grab = [], errorsWanted = false) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const log = [];
  const watch = { errorsWanted };
  page.on('console', (m) => {
    log.push(m.text());
    if (m.type() === 'error' && !watch.errorsWanted)
      fail(`${query}: the page logged an error: ${m.text()}`);
  });
  page.on('pageerror', (e) => fail(`${query}: uncaught in the page: ${e.message}`));
  page.on('response', (r) => {
    if (r.status() >= 400 && !watch.errorsWanted) fail(`${query}: ${r.url()} answered ${r.status()}`);
  });
  await page.addInitScript((frames) => {
    const wanted = new Set(frames);
    window.engineGrabs = {};
    window.engineOnFrame = (frame, canvas, context) => {
      if (!wanted.has(frame)) return;
      const d = context.getImageData(0, 0, canvas.width, canvas.height).data;
      let rgb = '';
      for (let i = 0; i < d.length; i += 4)
        rgb += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
      window.engineGrabs[frame] = { width: canvas.width, height: canvas.height, rgb: btoa(rgb) };
    };
  }, grab);
  await page.goto(base + query);
  return { page, log, watch };
}

const until = (page, test, arg, seconds) =>
  page.waitForFunction(test, arg, { timeout: seconds * 1000, polling: 50 });

function nativeFrame(frame, dir) {
  const name = join(dir, `frame${String(frame).padStart(5, '0')}.png`);
  const png = pngjs.PNG.sync.read(readFileSync(name));
  const rgb = Buffer.alloc(png.width * png.height * 3);
  for (let i = 0, j = 0; i < png.data.length; i += 4, j += 3) png.data.copy(rgb, j, i, i + 3);
  return { width: png.width, height: png.height, rgb };
}

// Every grabbed frame against the native screenshot of the same number.
async function compareFrames(page, query, frames, dir = shotDir) {
  const grabs = await page.evaluate(() => window.engineGrabs);
  for (const f of frames) {
    const g = grabs[f];
    if (!g) { fail(`${query}: frame ${f} was never shown`); continue; }
    const want = nativeFrame(f, dir);
    const got = Buffer.from(g.rgb, 'base64');
    if (g.width !== want.width || g.height !== want.height) {
      fail(`${query}: frame ${f} is ${g.width}x${g.height}, natively ${want.width}x${want.height}`);
      continue;
    }
    let differ = 0, first = -1;
    for (let i = 0; i < got.length; i += 3) {
      if (got[i] !== want.rgb[i] || got[i + 1] !== want.rgb[i + 1] || got[i + 2] !== want.rgb[i + 2]) {
        if (first < 0) first = i / 3;
        differ++;
      }
    }
    if (differ)
      fail(`${query}: frame ${f}: ${differ} pixels differ from the native frame, the first at ` +
           `(${first % g.width}, ${Math.floor(first / g.width)})`);
    else console.log(`${query}: frame ${f} equals the native frame (${g.width}x${g.height})`);
  }
}

async function snapshot(page, name) {
  if (keepShots) await page.screenshot({ path: join(keepShots, name) });
}

// The page while it loads, over a slow line so there is time to see it.
if (keepShots) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.emulateNetworkConditions',
                 { offline: false, latency: 20, downloadThroughput: 256 * 1024, uploadThroughput: -1 });
  await page.goto(base + '?play', { waitUntil: 'commit' });
  await page.waitForTimeout(2000);
  await snapshot(page, 'loading.png');
  await page.close();
}

// The fly-through at the display's pace: the first frames.
{
  const frames = [30, 90];
  const { page } = await open('?play', frames);
  await until(page, (n) => window.engineState.frame >= n || window.engineState.ended,
              frames.at(-1), 60);
  await snapshot(page, 'flying.png');
  await compareFrames(page, '?play', frames);
  // The fullscreen button: the picture as large as the screen allows, still 4:3.
  await page.click('#fullscreen');
  await until(page, () => document.fullscreenElement !== null, null, 10);
  const box = await page.evaluate(() => document.getElementById('screen').getBoundingClientRect());
  const view = page.viewportSize();
  if (Math.abs(box.width * 3 - box.height * 4) > 4 ||
      Math.abs(Math.max(box.width / view.width, box.height / view.height) - 1) > 0.01)
    fail(`?play: fullscreen the picture is ${box.width}x${box.height} on ${view.width}x${view.height}`);
  await snapshot(page, 'fullscreen.png');
  await page.close();
}

// The same in a VESA mode, through the SuperVGA kit's page rather than the VGA's memory.
{
  const frames = [30, 60];
  const { page } = await open('?play&res=640x480', frames);
  await until(page, (n) => window.engineState.frame >= n || window.engineState.ended,
              frames.at(-1), 60);
  await compareFrames(page, '?play&res=640x480', frames, shotDir640);
  await page.close();
}

// The timedemo: the whole fly-through as fast as the page goes, frames from all along it, and
// its summary on the page and in the console.
{
  const frames = [340, 550, 780, 1000];
  const { page, log } = await open('?timedemo', frames);
  await until(page, () => window.engineState.ended, null, 120);
  const state = await page.evaluate(() => window.engineState);
  if (state.status !== 0) fail(`?timedemo: the run ended with status ${state.status}`);
  const summary = await page.textContent('#summary');
  const line = log.find((l) => l.startsWith('timedemo:'));
  if (!/^timedemo: frames=\d+ seconds=[\d.]+ fps=[\d.]+/.test(summary) || line !== summary)
    fail(`?timedemo: no summary line (page "${summary}", console "${line}")`);
  else console.log(`?timedemo: ${summary}`);
  await snapshot(page, 'timedemo.png');
  await compareFrames(page, '?timedemo', frames);
  await page.close();
}

// Live flight: the picture stands still but for the overlay's figures until a key changes it
// (M: the walls in their diagnostic colours) or the mouse turns the camera, and the mixer's
// sound reaches Web Audio. (Headless
// Chromium lets sound start before any key, so the wait for one is not seen here.)
{
  const { page, watch } = await open('');
  const canvasRgb = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  const changed = (a, b) => {
    let n = 0;
    for (let i = 0; i < a.length; i += 4)
      if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) n++;
    return n / (a.length / 4);
  };
  const frameAfter = async (count) => {
    const now = await page.evaluate(() => window.engineState.frame);
    await until(page, (n) => window.engineState.frame >= n, now + count, 30);
  };
  await frameAfter(30);
  const before = await canvasRgb();
  await frameAfter(10);
  const still = await canvasRgb();
  await page.keyboard.down('KeyM');
  await frameAfter(3);
  await page.keyboard.up('KeyM');
  await frameAfter(3);
  const after = await canvasRgb();
  await snapshot(page, 'live.png');
  const idle = changed(before, still), pressed = changed(still, after);
  if (idle > 0.05) fail(`live: ${(idle * 100).toFixed(1)}% of the picture changed with no key`);
  if (pressed < 0.2) fail(`live: M changed only ${(pressed * 100).toFixed(1)}% of the picture`);
  console.log(`live: no key changed ${(idle * 100).toFixed(1)}% of the pixels, ` +
              `M ${(pressed * 100).toFixed(1)}%`);
  await frameAfter(10);
  const state = await page.evaluate(() => window.engineState);
  if (state.ended) fail(`live: the run ended (status ${state.status})`);
  if (state.audio.state !== 'running' || state.audio.mixed === 0)
    fail(`live: no sound after the first key (${JSON.stringify(state.audio)})`);
  else console.log(`live: sound ${state.audio.state}, ${state.audio.mixed} frames mixed`);

  // A click takes the mouse (pointer lock); moving it then turns the camera.
  await page.click('#screen');
  await until(page, () => document.pointerLockElement !== null, null, 10);
  const unturned = await canvasRgb();
  for (let i = 1; i <= 10; i++) {
    await page.mouse.move(700 + 20 * i, 500);
    await frameAfter(1);
  }
  await frameAfter(3);
  const turned = changed(unturned, await canvasRgb());
  if (turned < 0.2) fail(`live: moving the mouse changed only ${(turned * 100).toFixed(1)}%`);
  else console.log(`live: the mouse turned the camera (${(turned * 100).toFixed(1)}% changed)`);

  // F10 stops the engine at once: the page says so.
  watch.errorsWanted = true;
  await page.keyboard.press('F10');
  await until(page, () => window.engineState.ended, null, 30);
  const stopped = await page.textContent('#error');
  if (!/status 255/.test(stopped)) fail(`live: after F10 the error line reads "${stopped}"`);
  await page.close();
}

// A file that will not load is named on the page.
{
  const { page } = await open('?play', [], true);
  await page.route('**/demo3d.data', (route) => route.fulfill({ status: 404, body: 'gone' }));
  await page.reload();
  await until(page, () => document.getElementById('error').textContent !== '', null, 30);
  const text = await page.textContent('#error');
  if (!/demo3d\.data: 404/.test(text)) fail(`a missing demo3d.data reads "${text}"`);
  await page.close();
}

await browser.close();
if (failures.length) {
  console.log(`${failures.length} failures`);
  process.exit(1);
}
