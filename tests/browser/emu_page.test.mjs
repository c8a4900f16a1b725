// The emulator's page in a real browser (Debian's chromium, headless, driven by playwright-core):
// taps arrive, every one and in order, drags and keys become swipes, rotation turns the picture,
// and the page outlives the app. First against a stand-in app that writes down every gesture its
// reader makes, then against the real app reading the local world.
//
//   node emu_page.test.mjs BUILD_DIR [--app-only]
//
// --app-only runs only the real app's part, which needs no test programs: a release build can be
// measured with it. Exits 77 (skipped) when chromium or the node modules are missing.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const chromiumPath = process.env.PV_CHROMIUM || '/usr/bin/chromium';
const build = process.argv[2], appOnly = process.argv[3] === '--app-only';
if (!build || (process.argv.length > 3 && !appOnly) || process.argv.length > 4) {
  console.error('usage: node emu_page.test.mjs BUILD_DIR [--app-only]');
  process.exit(2);
}
if (!fs.existsSync(chromiumPath)) {
  console.log(`SKIPPED: no browser at ${chromiumPath} (apt-get install chromium)`);
  process.exit(SKIP);
}
let chromium;
try {
  ({chromium} = await import(path.join(here, 'node_modules/playwright-core/index.mjs')));
} catch (e) {
  console.log('SKIPPED: playwright-core is not installed (PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 ' +
              'npm install --no-audit --no-fund --prefix tests/browser)');
  process.exit(SKIP);
}

const bin = {
  emu: path.join(build, 'tools/emu/panelvane-emu'),
  app: path.join(build, 'src/cmd/panelvane/panelvane'),
  sample: path.join(build, 'tools/sample/panelvane-sample'),
  world: path.join(build, 'tools/world/panelvane-world'),
  recorder: path.join(build, 'tests/emu/emu_recorder'),
};
const PW = 1620, PH = 2160;
// On the Paper Pro in portrait: the tabs and the EXIT button.
const LIBRARY = [150, 320], NEWS = [460, 320], RELEASES = [720, 320], EXIT = [1136, 127];

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-browser-'));
const children = [];
let browser = null, failures = 0;
const sleep = ms => new Promise(r => setTimeout(r, ms));

function check(ok, what) {
  if (ok) return;
  failures++;
  console.error('FAILED: ' + what);
}
async function until(what, f, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
}

// start runs a program whose standard output is kept; the line matching re gives its result.
function start(argv, env, re) {
  const out = [];
  const child = spawn(argv[0], argv.slice(1), {env: {...process.env, ...env},
                                               stdio: ['ignore', 'pipe', 'pipe']});
  children.push(child);
  child.stdout.on('data', d => out.push(d));
  const err = [];
  child.stderr.on('data', d => err.push(d));
  child.text = () => Buffer.concat(out).toString();
  child.errText = () => Buffer.concat(err).toString();
  child.exited = new Promise(r => child.on('exit', (code, sig) => r(code ?? 128)));
  return until(argv[0] + ' to start', () => child.text().match(re) || child.exitCode !== null)
      .then(m => {
        if (m === true) throw new Error(`${argv[0]} ended: ${child.errText()}`);
        return {child, m};
      });
}
const emulator = async (dir, program) => {
  const {child, m} = await start([bin.emu, '-port', '0', '--', ...program], dir.env,
                                 /open (http:\/\/127\.0\.0\.1:\d+\/)/);
  return {child, url: m[1]};
};

async function openPage(url, viewport = {width: 1200, height: 1000}) {
  const page = await browser.newPage({viewport, acceptDownloads: true});
  page.on('pageerror', e => check(false, 'page error: ' + e.message));
  await page.goto(url);
  await until('the first picture', () => page.evaluate(() => window.pv.paints > 0));
  return page;
}
// client is where panel pixel (x, y) lies on the page, with the panel upright.
async function client(page, [x, y]) {
  const r = await page.locator('#frame').boundingBox();
  const s = r.width / PW;
  return [r.x + x * s + s / 2, r.y + y * s + s / 2];
}
// resize changes the window and waits for the page to lay the picture out again.
async function resize(page, width, height) {
  await page.setViewportSize({width, height});
  let last = '';
  await until('the new layout', async () => {
    const now = JSON.stringify(await page.evaluate(() => [
      window.innerWidth, document.getElementById('frame').getBoundingClientRect().toJSON()]));
    const same = now === last && JSON.parse(now)[0] === width;
    last = now;
    if (!same) await sleep(100);
    return same;
  }, 10000);
}
async function tap(page, at) {
  const [x, y] = await client(page, at);
  await page.mouse.click(x, y);
}
// drag presses at panel pixel from, moves level to the x of to in steps, and lets go.
async function drag(page, from, to, steps) {
  const [x1, y1] = await client(page, from), [x2] = await client(page, to);
  await page.mouse.move(x1, y1);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(x1 + (x2 - x1) * i / steps, y1);
    await sleep(35);
  }
  await page.mouse.up();
}
// quiet waits for the app's answer to what was just done (when change is set: the first update
// after the call) and then until no update has reached the page for a second.
async function quiet(page, change = true) {
  const count = () => page.evaluate(() => window.pv.paints + window.pv.events);
  let last = await count(), since = Date.now();
  if (change) await until('an answer', async () => (await count()) !== last, 15000).catch(() => {});
  await until('the panel to settle', async () => {
    const n = await count();
    if (n !== last) { last = n; since = Date.now(); }
    return Date.now() - since > 1000;
  }, 60000);
}
const json = async (page, p) => (await page.request.get(new URL(p, page.url()).href)).json();
const statusText = page => page.locator('#status').textContent();
// region is a fingerprint of part of the picture as the page shows it.
const region = (page, x, y, w, h) => page.evaluate(([x, y, w, h]) => {
  const d = document.getElementById('screen').getContext('2d').getImageData(x, y, w, h).data;
  let hash = 0;
  for (let i = 0; i < d.length; i += 4) hash = (hash * 31 + d[i] * 7 + d[i + 1] * 3 + d[i + 2]) | 0;
  return hash;
}, [x, y, w, h]);

async function standIn() {
  const dir = {env: {}};
  const log = path.join(tmp, 'recorder.log');
  const {child, url} = await emulator(dir, [bin.recorder, log, '3']);
  const page = await openPage(url);
  const lines = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '').split('\n');
  const gestures = () => lines().filter(l => /^(tap|swipe|multitap|rotate)/.test(l));

  // Quick clicks, 40 ms apart: each is a press and a release of its own.
  const want = [];
  for (let i = 0; i < 12; i++) {
    const at = [200 + 100 * i, 400 + 50 * i];
    await tap(page, at);
    want.push(`tap ${at[0]} ${at[1]}`);
    await sleep(40);
  }
  await until('every tap', () => gestures().length >= want.length, 10000).catch(() => {});
  check(JSON.stringify(gestures()) === JSON.stringify(want),
        `quick taps: got ${JSON.stringify(gestures())}`);

  // A drag is a swipe; so are the arrow keys (→ forward, a leftward swipe), and Esc is the
  // four-finger tap.
  await drag(page, [1300, 1000], [300, 1000], 10);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Escape');
  await until('the swipes', () => gestures().length >= want.length + 4, 10000).catch(() => {});
  const more = gestures().slice(want.length);
  check(more.length === 4 && /^swipe -\d+$/.test(more[0]) && /^swipe -\d+$/.test(more[1]) &&
            /^swipe \d+$/.test(more[2]) && more[3] === 'multitap',
        `drag, arrows and Esc: got ${JSON.stringify(more)}`);

  // Key 1 turns the app and the picture: a click near the turned view's top left corner is
  // near the panel's top right corner.
  await page.keyboard.press('1');
  await until('rotate 1', () => lines().includes('rotate 1'), 10000).catch(() => {});
  check(lines().includes('rotate 1'), 'the rotation notice did not reach the app');
  const box = await page.locator('#frame').boundingBox();
  check(box.width > box.height, 'the landscape picture is not turned');
  const s = box.width / PH;
  const before = gestures().length;
  await page.mouse.click(box.x + 100 * s + s / 2, box.y + 50 * s + s / 2);
  await until('the turned tap', () => gestures().length > before, 10000).catch(() => {});
  check(gestures()[before] === `tap ${PW - 1 - 50} 100`,
        `a tap on the turned picture: got ${gestures()[before]}`);
  await page.keyboard.press('0');
  await until('portrait', async () => {
    const b = await page.locator('#frame').boundingBox();
    return b.width < b.height;
  }, 5000);

  // The emulator sent every event in the order the page made them.
  const sent = (await json(page, '/log')).sent;
  const types = sent.map(e => e[1]).join(' ');
  check(types.startsWith(Array(12).fill('16 17').join(' ')), `events as sent: ${types}`);

  // The app ends; the page says so and starts it again.
  await page.click('#terminate');
  await until('the exit notice', async () => (await statusText(page)) === 'app exited (status 3)');
  check(await page.locator('#again').isVisible(), 'no way to start the app again');
  await page.click('#again');
  await until('the app again', async () => (await statusText(page)) === 'app running');
  check(lines().filter(l => l === 'start').length === 2, 'the app was not started again');
  await page.close();
  child.kill('SIGINT');
  check((await child.exited) === 3, 'the emulator did not pass on the app status');
}

async function realApp() {
  const data = path.join(tmp, 'data');
  await new Promise((ok, bad) => spawn(bin.sample, [data], {stdio: 'ignore'})
                                     .on('exit', c => (c === 0 ? ok() : bad(new Error('sample')))));
  // The world writes the app's sources into the data folder; without the sample brief the app
  // starts with a refresh from it.
  fs.rmSync(path.join(data, 'brief.json'), {force: true});
  const world = await start([bin.world, '-port', '0', '-data', data], {},
                            /PANELVANE_ARCHIVE_URL=\S+/);
  const env = {};
  for (const line of world.child.text().split('\n')) {
    const m = line.match(/^(PANELVANE_\w+_URL)=(\S+)$/);
    if (m) env[m[1]] = m[2];
  }
  const {child, url} = await emulator({env},
                                      [bin.app, '-data', data, '-device', 'pro']);
  const page = await openPage(url);
  await quiet(page, false);

  // Page weight: what the page loads, and what an update costs.
  const html = (await (await page.request.get(url)).body()).length;
  const icon = (await (await page.request.get(url + 'favicon.svg')).body()).length;
  const frame = (await (await page.request.get(url + 'panel.png')).body()).length;

  // The tab bar tells which tab is showing.
  const tabs = () => region(page, 0, 250, PW, 140);
  const newsTabs = await tabs();
  await tap(page, LIBRARY);
  await quiet(page);
  const libraryTabs = await tabs();
  check(libraryTabs !== newsTabs, 'a tap on LIBRARY changed nothing');

  // Quick taps across the tabs, 100 ms apart, ending on NEWS.
  const seq = [RELEASES, NEWS, LIBRARY, RELEASES, NEWS, LIBRARY, RELEASES, NEWS];
  const sentBefore = (await json(page, '/log')).sent.length;
  for (const at of seq) {
    await tap(page, at);
    await sleep(100);
  }
  await quiet(page);
  const sent = (await json(page, '/log')).sent.slice(sentBefore);
  const expect = seq.flatMap(([x, y]) => [[16, x, y], [17, x, y]]);
  const near = (a, b) => a[0] === b[0] && Math.abs(a[1] - b[1]) <= 1 && Math.abs(a[2] - b[2]) <= 1;
  check(sent.length === expect.length && sent.every((e, i) => near(e.slice(1, 4), expect[i])),
        `quick tab taps as sent: ${JSON.stringify(sent)}`);
  check(await tabs() === newsTabs, 'after the quick taps the app does not show NEWS');

  // Tap to picture, on a quiet app: LIBRARY and RELEASES in turn.
  const times = [];
  for (let i = 0; i < 10; i++) {
    await tap(page, i % 2 ? RELEASES : LIBRARY);
    await quiet(page);
    times.push(await page.evaluate(() => window.pv.taps[window.pv.taps.length - 1]));
  }

  // A leftward drag on the NEWS list turns its page.
  await tap(page, NEWS);
  await quiet(page);
  const list = () => region(page, 0, 400, PW, 1600);
  const page1 = await list();
  await drag(page, [1300, 1200], [300, 1200], 8);
  await quiet(page);
  check(await list() !== page1, 'the swipe did not turn the page');

  // Outlines, counters and the log follow the updates; reset clears the counters.
  const pvNow = await page.evaluate(() => window.pv);
  check(pvNow.marks.partial + pvNow.marks.full > 0, 'no update was outlined');
  check((await page.locator('#log li').count()) > 3, 'the update log is empty');
  await page.click('#reset');
  await until('counters reset', async () => (await page.locator('#c-full').textContent()) === '0' &&
                                             (await page.locator('#c-partial').textContent()) === '0');

  // Landscape: the app turns, the page shows the panel turned and flashes for the deep refresh.
  const deepBefore = pvNow.marks.deep;
  await page.keyboard.press('1');
  await quiet(page);
  const box = await page.locator('#frame').boundingBox();
  check(box.width > box.height, 'landscape is not shown turned');
  check(await page.evaluate(d => window.pv.marks.deep > d, deepBefore), 'no flash for the deep refresh');
  await page.keyboard.press('0');
  await quiet(page);
  check(!(await page.locator('#again').isVisible()), 'the app ended on the way');

  // The e-ink look has 16 grey levels at most; save writes a PNG.
  await page.check('#eink');
  const levels = await page.evaluate(() => {
    const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 1620, 2160).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4) seen.add(d[i] + ',' + d[i + 1] + ',' + d[i + 2]);
    return seen.size;
  });
  check(levels > 1 && levels <= 16, `the e-ink look has ${levels} levels`);
  await page.uncheck('#eink');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  check(/^panelvane-\d{8}-\d{6}\.png$/.test(download.suggestedFilename()),
        'saved as ' + download.suggestedFilename());
  const saved = fs.readFileSync(await download.path());
  check(saved.subarray(1, 4).toString() === 'PNG' && saved.readUInt32BE(16) === PW,
        'the saved picture is not the panel');

  // A narrow window: the toolbar wraps and the panel fits across.
  await resize(page, 390, 800);
  const narrow = await page.evaluate(() => ({
    scroll: document.scrollingElement.scrollWidth,
    frame: document.getElementById('frame').getBoundingClientRect().width,
  }));
  check(narrow.scroll <= 390 && narrow.frame <= 390, `narrow window: ${JSON.stringify(narrow)}`);
  await resize(page, 1200, 1000);

  // EXIT ends the app; the page says so.
  await tap(page, EXIT);
  await until('the exit notice', async () => (await statusText(page)) === 'app exited (status 0)')
      .catch(async e => {
        throw new Error(`${e.message}; the last input sent: ` +
                        JSON.stringify((await json(page, '/log')).sent.slice(-4)));
      });
  const pvEnd = await page.evaluate(() => window.pv);
  await page.close();
  child.kill('SIGINT');
  check((await child.exited) === 0, 'the emulator did not end with the app status');
  world.child.kill('SIGTERM');

  const med = a => a.slice().sort((p, q) => p - q)[Math.floor(a.length / 2)];
  const ok = times.filter(t => t && t.heard !== null && t.last !== null);
  console.log(`page: ${html} bytes of HTML with its script and style, favicon ${icon} bytes, ` +
              `the whole panel as PNG ${frame} bytes (fetched on load)`);
  console.log(`per update: ${(pvEnd.eventBytes / pvEnd.events).toFixed(0)} bytes of event ` +
              `(${pvEnd.events} events), ${(pvEnd.bytes / pvEnd.fetches).toFixed(0)} bytes of ` +
              `picture per fetch (${pvEnd.fetches} fetches)`);
  if (ok.length)
    console.log(`tap to picture (median of ${ok.length}): update heard ` +
                `${med(ok.map(t => t.heard)).toFixed(0)} ms, first picture ` +
                `${med(ok.map(t => t.first)).toFixed(0)} ms, last picture ` +
                `${med(ok.map(t => t.last)).toFixed(0)} ms`);
}

try {
  browser = await chromium.launch({executablePath: chromiumPath, headless: true});
  if (!appOnly) await standIn();
  await realApp();
} catch (e) {
  failures++;
  console.error('FAILED: ' + (e.stack || e));
  for (const c of children) console.error(c.spawnargs[0] + ' said:\n' + c.errText().slice(-3000));
} finally {
  if (browser) await browser.close();
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
  fs.rmSync(tmp, {recursive: true, force: true});
}
console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
