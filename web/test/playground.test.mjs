// The page in a real browser against a real server: building a graph from
// the palette, errors on the right node and port, saving and reopening, and
// every example graph shown as `ordwyn run` prints it. A screenshot of each
// step goes to ORDWYN_SCREENSHOTS.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { command, shotsDir, startServer, startBrowser } from './harness.mjs';

let server, chrome, page, downloads;
let shot = 0;
const screenshot = (name) => page.screenshot({ path: join(shotsDir, `${String(++shot).padStart(2, '0')}-${name}.png`) });

before(async () => {
  server = await startServer();
  chrome = await startBrowser();
  page = await chrome.browser.newPage();
  page.setDefaultTimeout(10000);
  downloads = mkdtempSync(join(tmpdir(), 'ordwyn-downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(server.url);
  await page.waitForSelector('.palette-node[data-node="CullN"]');
});

after(async () => {
  await chrome?.close();
  assert.equal(await server?.stop(), 0, 'the server stops cleanly on SIGTERM');
});

// Resolves once the page has finished a run started after `since`.
async function settled(since) {
  await page.waitForFunction((s) => {
    const status = document.getElementById('status');
    return ['done', 'error'].includes(status.dataset.state) && Number(status.dataset.seq) > s;
  }, {}, since);
  return page.$eval('#status', (s) => ({ state: s.dataset.state, text: s.textContent }));
}
const seq = () => page.$eval('#status', (s) => Number(s.dataset.seq));

async function type(nodeId, port, text) {
  const field = `.op-node[data-id="${nodeId}"] [data-input="${port}"] textarea`;
  await page.click(field, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  await page.type(field, text);
}

const rows = (nodeId, port) => page.$$eval(`.op-node[data-id="${nodeId}"] [data-output="${port}"] .row[data-line]`,
  (rs) => rs.map((r) => r.dataset.line));

async function handleCentre(selector) {
  const box = await (await page.waitForSelector(selector)).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function wire(from, to) {
  const a = await handleCentre(from), b = await handleCentre(to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 5 });
  await page.mouse.move(b.x, b.y, { steps: 5 });
  await page.mouse.up();
}

async function downloaded(name) {
  const file = join(downloads, name);
  for (let k = 0; k < 100 && !existsSync(file); k++) await new Promise((r) => setTimeout(r, 50));
  return readFileSync(file, 'utf8');
}

const positions = () => page.$$eval('.react-flow__node', (ns) =>
  Object.fromEntries(ns.map((n) => [n.dataset.id, n.style.transform])));

test('a graph built from the palette runs as it is edited', { timeout: 90000 }, async () => {
  await page.type('#palette-search', 'frequency');
  const shown = await page.$$eval('.palette-node', (ns) => ns.map((n) => n.dataset.node));
  assert.ok(shown.includes('CullN') && !shown.includes('ListLength'), `search by description: ${shown}`);
  // Dragged onto the canvas; the next one added with its button.
  await (await page.$('.react-flow__pane')).drop(await page.$('.palette-node[data-node="CullN"]'));
  await page.waitForSelector('.op-node[data-id="cullN1"]');
  await page.click('#palette-search', { clickCount: 3 });
  await page.type('#palette-search', 'ListLength');
  await page.click('.palette-node[data-node="ListLength"] .add');
  await page.waitForSelector('.op-node[data-id="listLength1"]');
  await page.click('::-p-text(Lay out)');
  await new Promise((r) => setTimeout(r, 300));
  await screenshot('two-nodes');

  await wire('.op-node[data-id="cullN1"] [data-output="outputList"] .react-flow__handle',
    '.op-node[data-id="listLength1"] [data-input="List"] .react-flow__handle');
  await page.waitForSelector('.op-node[data-id="listLength1"] [data-input="List"] .wired');
  assert.equal(await page.$$eval('.react-flow__edge', (es) => es.length), 1);

  let since = await seq();
  await type('cullN1', 'listBase', '[1, 2, 3, 4, 5, 6, 7]');
  await type('cullN1', 'frequency', '3');
  assert.equal((await settled(since)).state, 'done');
  await page.waitForFunction(() => document.querySelector('.op-node[data-id="listLength1"] [data-output="Length"] .row')?.dataset.line === '[0]  Integer  5');
  assert.deepEqual(await rows('cullN1', 'outputList'),
    ['[0]  Integer  1', '[1]  Integer  2', '[2]  Integer  4', '[3]  Integer  5', '[4]  Integer  7']);
  // Wired now, the layout puts ListLength after CullN.
  await page.click('::-p-text(Lay out)');
  await page.waitForFunction(() => {
    const box = (id) => document.querySelector(`.react-flow__node[data-id="${id}"]`).getBoundingClientRect();
    return box('listLength1').left > box('cullN1').right;
  });
  await screenshot('cull-and-length');

  // A value the reader refuses is shown under its field, and nothing runs.
  since = await seq();
  await type('cullN1', 'frequency', '[3, 2147483648]');
  const problem = await page.waitForSelector('.op-node[data-id="cullN1"] [data-input="frequency"] .field-error');
  assert.match(await problem.evaluate((e) => e.textContent), /32-bit/);
  assert.equal(await page.$eval('#status', (s) => s.dataset.state), 'wrong');
  await type('cullN1', 'frequency', '[3');
  await page.waitForSelector('.op-node[data-id="cullN1"] [data-input="frequency"] .field-error');
  await screenshot('field-error');
  assert.equal(await seq(), since, 'no run while a field is wrong');
});

test('an error shows on its node and port, and the nodes after it are marked', { timeout: 90000 }, async () => {
  const since = await seq();
  await type('cullN1', 'frequency', '-1');
  await settled(since);
  const badge = await page.waitForSelector('.op-node[data-id="cullN1"] [data-input="frequency"] .badge.error');
  assert.equal(await badge.evaluate((b) => b.title), 'The cull frequency cannot be negative!');
  assert.equal(await page.$$eval('.op-node[data-id="cullN1"] [data-input="listBase"] .badge', (b) => b.length), 0);
  assert.equal(await page.$$eval('.op-node[data-id="listLength1"] .badge', (b) => b.length), 0);
  assert.ok(await page.$eval('.op-node[data-id="cullN1"]', (n) => n.classList.contains('has-error')));
  assert.match(await page.$eval('.op-node[data-id="listLength1"] .upstream', (u) => u.textContent), /cullN1/);
  await page.hover('.op-node[data-id="cullN1"] [data-input="frequency"] .badge.error');
  await screenshot('error-badge');
});

test('a saved graph reopens with its nodes where they were', { timeout: 90000 }, async () => {
  await type('cullN1', 'frequency', '2');
  await page.click('.react-flow__node[data-id="cullN1"] .head');
  const before = await positions();
  await page.click('#save');
  const file = join(downloads, 'graph.json');
  const saved = JSON.parse(await downloaded('graph.json'));
  assert.deepEqual(saved.nodes.cullN1.inputs, { listBase: [1, 2, 3, 4, 5, 6, 7], frequency: 2 });
  assert.deepEqual(saved.nodes.listLength1.inputs, { List: { from: 'cullN1.outputList' } });
  assert.ok(Number.isInteger(saved.nodes.cullN1.ui.x) && Number.isInteger(saved.nodes.listLength1.ui.y));
  // ordwyn runs what the page saves, positions and all.
  const run = JSON.parse(execFileSync(command, ['run', file], { encoding: 'utf8' }));
  assert.deepEqual(run.nodes.listLength1.outputs, [{ port: 'Length', values: [4] }]);

  await page.reload();
  await page.waitForSelector('.palette-node');
  assert.equal(await page.$$eval('.op-node', (n) => n.length), 0);
  const since = await seq();
  const input = await page.$('#open-file');
  await input.uploadFile(file);
  await page.waitForSelector('.op-node[data-id="listLength1"]');
  await settled(since);
  const after = await positions();
  const round = (t) => t.replace(/-?\d+(\.\d+)?px/g, (n) => `${Math.round(parseFloat(n))}px`);
  assert.deepEqual(Object.fromEntries(Object.entries(after).map(([k, v]) => [k, round(v)])),
    Object.fromEntries(Object.entries(before).map(([k, v]) => [k, round(v)])));
  assert.equal(await page.$eval('.op-node[data-id="listLength1"] [data-output="Length"] .row', (r) => r.dataset.line), '[0]  Integer  4');
  await screenshot('reopened');
});

// `ordwyn run --format tree` as {node: {port: [lines]}}.
function treeOf(file) {
  const text = execFileSync(command, ['run', file, '--format', 'tree'], { encoding: 'utf8' });
  const out = {};
  let node, port, inOutputs = false;
  for (const line of text.split('\n')) {
    if (/^\S/.test(line)) { node = line; out[node] = {}; continue; }
    if (/^  outputs/.test(line)) { inOutputs = true; continue; }
    if (/^  messages/.test(line)) { inOutputs = false; continue; }
    const portLine = /^    (\S+) \(\d+ values?\)$/.exec(line);
    if (inOutputs && portLine) { port = portLine[1]; out[node][port] = []; continue; }
    if (inOutputs && /^      /.test(line)) out[node][port].push(line.trim().replace(/^(\S+)  /, '$1  '));
  }
  return out;
}

test('every example graph shows what ordwyn run prints', { timeout: 90000 }, async () => {
  const folder = join(process.env.ORDWYN_SOURCE_DIR, 'examples', 'graphs');
  const names = readdirSync(folder).filter((f) => f.endsWith('.json') && !f.endsWith('.expected.json')).map((f) => f.slice(0, -5));
  assert.deepEqual(await page.$$eval('#examples option', (os) => os.map((o) => o.value).filter(Boolean)), names.sort());
  for (const name of names) {
    const since = await seq();
    await page.select('#examples', name);
    assert.equal((await settled(since)).state, 'done', name);
    const expected = treeOf(join(folder, `${name}.json`));
    for (const [node, ports] of Object.entries(expected)) {
      for (const [port, lines] of Object.entries(ports))
        assert.deepEqual(await rows(node, port), lines, `${name}: ${node}.${port}`);
      const shown = await page.$$eval(`.op-node[data-id="${node}"] .output`, (os) =>
        os.filter((o) => o.querySelector('.tree')).map((o) => o.dataset.output));
      assert.deepEqual(shown.sort(), Object.keys(ports).sort(), `${name}: outputs of ${node}`);
    }
    await new Promise((r) => setTimeout(r, 300)); // laid out again to the nodes' sizes with results
    await screenshot(`example-${name}`);
  }
  // The last one as DOT (the server's) and as an SVG picture of the canvas.
  const last = names[names.length - 1];
  await page.click('::-p-text(DOT)');
  await page.click('::-p-text(SVG)');
  const dot = await downloaded(`${last}.dot`), svg = await downloaded(`${last}.svg`);
  assert.equal(dot, execFileSync(command, ['graph', join(folder, `${last}.json`), '--dot'], { encoding: 'utf8' }));
  assert.match(svg, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
  for (const id of Object.keys(JSON.parse(readFileSync(join(folder, `${last}.json`), 'utf8')).nodes))
    assert.ok(svg.includes(id), `the picture names node ${id}`);
});
