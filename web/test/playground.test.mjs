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
  await chrome.browser.defaultBrowserContext().overridePermissions(server.url.replace(/\/$/, ''),
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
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
// Resolves once the results on show are those of the graph as it is.
const fresh = () => page.waitForFunction(() => document.getElementById('status').dataset.state === 'done' &&
  !document.querySelector('.op-node.stale'));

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

const ids = () => page.$$eval('.op-node', (ns) => ns.map((n) => n.dataset.id).sort());
const edgeCount = () => page.$$eval('.react-flow__edge', (es) => es.length);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function press(combo) {
  const keys = combo.split('+');
  for (const k of keys.slice(0, -1)) await page.keyboard.down(k);
  await page.keyboard.press(keys[keys.length - 1]);
  for (const k of keys.slice(0, -1).reverse()) await page.keyboard.up(k);
}

// A point of the canvas with nothing on it, the pointer moved there.
async function emptySpot() {
  const at = await page.evaluate(() => {
    const box = document.querySelector('.react-flow__pane').getBoundingClientRect();
    // Room to the right and below for what is placed there.
    for (let y = box.top + 40; y < box.bottom - 360; y += 30)
      for (let x = box.left + 60; x < box.right - 480; x += 30) {
        const clear = [[0, 0], [-40, -40], [40, 40], [-40, 40], [40, -40]].every(([dx, dy]) =>
          document.elementFromPoint(x + dx, y + dy)?.classList.contains('react-flow__pane'));
        if (clear) return { x, y };
      }
    return null;
  });
  assert.ok(at, 'an empty place on the canvas');
  await page.mouse.move(at.x, at.y);
  return at;
}

// Clicks the empty canvas, so that keys go to the canvas and not a field.
async function focusCanvas() {
  const at = await emptySpot();
  await page.mouse.click(at.x, at.y);
  return at;
}

async function select(nodeId) {
  await page.click(`.op-node[data-id="${nodeId}"] .head .template`);
}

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
  await page.click('#lay-out');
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
  await page.click('#lay-out');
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
  // The results on show are out of date now, and drawn so.
  await page.waitForSelector('.op-node[data-id="cullN1"].stale .stale-tag');
  await screenshot('field-error');
  assert.equal(await seq(), since, 'no run while a field is wrong');
});

test('an error shows on its node and port, and the nodes after it are marked', { timeout: 90000 }, async () => {
  const since = await seq();
  await type('cullN1', 'frequency', '-1');
  await settled(since);
  const text = 'The cull frequency cannot be negative!';
  await page.waitForSelector('.op-node[data-id="cullN1"] [data-input="frequency"] .badge.error');
  // The text itself under its port, not only behind the badge.
  assert.equal(await page.$eval('.op-node[data-id="cullN1"] [data-input="frequency"] .port-message.error', (m) => m.textContent), text);
  assert.equal(await page.$$eval('.op-node[data-id="cullN1"] [data-input="listBase"] .badge, .op-node[data-id="cullN1"] [data-input="listBase"] .port-message', (b) => b.length), 0);
  assert.equal(await page.$$eval('.op-node[data-id="listLength1"] .badge', (b) => b.length), 0);
  assert.ok(await page.$eval('.op-node[data-id="cullN1"]', (n) => n.classList.contains('has-error')));
  assert.match(await page.$eval('.op-node[data-id="listLength1"] .upstream', (u) => u.textContent), /cullN1/);
  // The messages panel lists it; a click selects its node.
  assert.deepEqual(await page.$$eval('#messages .message-row', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent))),
    [['error', 'cullN1', 'frequency', text]]);
  await page.click('#messages .message-row');
  await page.waitForSelector('.react-flow__node.selected[data-id="cullN1"]');
  // The badge's tooltip is an element of the page.
  await page.hover('.op-node[data-id="cullN1"] [data-input="frequency"] .badge.error');
  assert.equal(await (await page.waitForSelector('.tooltip[role="tooltip"]')).evaluate((t) => t.textContent), text);
  await screenshot('error-on-port-and-in-panel');
});

test('undo after delete brings the node and its wires back; redo deletes it again', { timeout: 90000 }, async () => {
  let since = await seq();
  await type('cullN1', 'frequency', '2');
  await settled(since);
  await page.waitForFunction(() => document.querySelector('.op-node[data-id="listLength1"] [data-output="Length"] .row')?.dataset.line === '[0]  Integer  4');
  await select('listLength1');
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => !document.querySelector('.op-node[data-id="listLength1"]'));
  assert.equal(await edgeCount(), 0);
  await screenshot('deleted');
  await focusCanvas();
  await press('Control+z');
  await page.waitForSelector('.op-node[data-id="listLength1"] [data-input="List"] .wired');
  assert.equal(await edgeCount(), 1);
  await page.waitForFunction(() => document.querySelector('.op-node[data-id="listLength1"] [data-output="Length"] .row')?.dataset.line === '[0]  Integer  4');
  await screenshot('undone');
  await press('Control+Shift+Z');
  await page.waitForFunction(() => !document.querySelector('.op-node[data-id="listLength1"]'));
  await page.click('#undo');
  await page.waitForSelector('.op-node[data-id="listLength1"]');
  await press('Control+y');
  await page.waitForFunction(() => !document.querySelector('.op-node[data-id="listLength1"]'));
  await page.click('#undo');
  await page.waitForSelector('.op-node[data-id="listLength1"] [data-input="List"] .wired');

  // A drag is one step, however many moves it makes.
  const before = (await positions()).cullN1;
  const head = await (await page.$('.op-node[data-id="cullN1"] .head .template')).boundingBox();
  await page.mouse.move(head.x + 5, head.y + 5);
  await page.mouse.down();
  await page.mouse.move(head.x + 60, head.y + 90, { steps: 10 });
  await page.mouse.up();
  assert.notEqual((await positions()).cullN1, before);
  await focusCanvas();
  await press('Control+z');
  await page.waitForFunction((t) => document.querySelector('.react-flow__node[data-id="cullN1"]').style.transform === t, {}, before);

  // A burst of typing in one field is one step.
  since = await seq();
  await type('cullN1', 'frequency', '345');
  await settled(since);
  await focusCanvas();
  await press('Control+z');
  await page.waitForFunction(() => document.querySelector('.op-node[data-id="cullN1"] [data-input="frequency"] textarea').value === '2');
  await fresh();
});

test('copy and paste give fresh ids and the same results; graph JSON pastes from the clipboard', { timeout: 90000 }, async () => {
  const selected = () => page.$$eval('.react-flow__node.selected', (ns) => ns.map((n) => n.dataset.id).sort());
  // Click, Shift+click, a box drawn with Shift, Ctrl+A.
  await select('cullN1');
  await page.keyboard.down('Shift');
  await select('listLength1');
  await page.keyboard.up('Shift');
  assert.deepEqual(await selected(), ['cullN1', 'listLength1']);
  await focusCanvas();
  assert.deepEqual(await selected(), []);
  const around = await page.evaluate(() => {
    const boxes = [...document.querySelectorAll('.react-flow__node')].map((n) => n.getBoundingClientRect());
    return { left: Math.min(...boxes.map((b) => b.left)) - 20, top: Math.min(...boxes.map((b) => b.top)) - 20,
      right: Math.max(...boxes.map((b) => b.right)) + 20, bottom: Math.max(...boxes.map((b) => b.bottom)) + 20 };
  });
  await page.keyboard.down('Shift');
  await page.mouse.move(around.left, around.top);
  await page.mouse.down();
  await page.mouse.move(around.right, around.bottom, { steps: 8 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  assert.deepEqual(await selected(), ['cullN1', 'listLength1']);
  await focusCanvas();
  await press('Control+a');
  await page.waitForFunction(() => document.querySelectorAll('.react-flow__node.selected').length === 2);
  await press('Control+c');
  await sleep(150);
  const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
  assert.deepEqual(Object.keys(copied.nodes), ['cullN1', 'listLength1']);
  assert.deepEqual(copied.nodes.listLength1.inputs, { List: { from: 'cullN1.outputList' } });
  assert.deepEqual(copied.nodes.cullN1.inputs, { listBase: [1, 2, 3, 4, 5, 6, 7], frequency: 2 });

  let since = await seq();
  await emptySpot();
  await press('Control+v');
  await page.waitForSelector('.op-node[data-id="listLength2"] [data-input="List"] .wired');
  assert.deepEqual(await ids(), ['cullN1', 'cullN2', 'listLength1', 'listLength2']);
  assert.equal(await edgeCount(), 2);
  await settled(since);
  await fresh();
  assert.deepEqual(await rows('listLength2', 'Length'), await rows('listLength1', 'Length'));
  assert.deepEqual(await rows('cullN2', 'outputList'), await rows('cullN1', 'outputList'));
  await screenshot('pasted');
  await focusCanvas();
  await press('Control+z');
  await page.waitForFunction(() => document.querySelectorAll('.op-node').length === 2);

  // Graph JSON from elsewhere (a file opened in an editor) pastes too; Ctrl+D duplicates.
  await page.evaluate(() => navigator.clipboard.writeText('{"node": "ListLength", "inputs": {"List": [1, 2, 3]}}'));
  since = await seq();
  await emptySpot();
  await press('Control+v');
  await page.waitForSelector('.op-node[data-id="listLength2"] [data-output="Length"] .row');
  await fresh();
  assert.deepEqual(await rows('listLength2', 'Length'), ['[0]  Integer  3']);
  await press('Control+d');
  await page.waitForSelector('.op-node[data-id="listLength3"]');
  await screenshot('pasted-from-text-and-duplicated');
  // Cut takes the selection away, to the clipboard.
  await press('Control+x');
  await page.waitForFunction(() => !document.querySelector('.op-node[data-id="listLength3"]'));
  await sleep(150);
  assert.deepEqual(Object.keys(JSON.parse(await page.evaluate(() => navigator.clipboard.readText())).nodes), ['listLength3']);
  await select('listLength2');
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => document.querySelectorAll('.op-node').length === 2);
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

  // A reload brings the graph back from the browser's storage; New empties it.
  await page.reload();
  await page.waitForSelector('.op-node[data-id="listLength1"] [data-input="List"] .wired');
  assert.deepEqual(await page.$$eval('.op-node', (ns) => ns.map((n) => n.dataset.id)), ['cullN1', 'listLength1']);
  assert.equal(await page.$eval('.op-node[data-id="cullN1"] [data-input="frequency"] textarea', (t) => t.value), '2');
  await page.waitForFunction(() => document.querySelector('.op-node[data-id="listLength1"] [data-output="Length"] .row')?.dataset.line === '[0]  Integer  4');
  await screenshot('restored-on-reload');
  await page.click('#new');
  await page.waitForFunction(() => !document.querySelector('.op-node'));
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

test('a wire that would close a cycle is refused while it is dragged, the cycle drawn', { timeout: 90000 }, async () => {
  const a = await handleCentre('.op-node[data-id="listLength1"] [data-output="Length"] .react-flow__handle');
  const b = await handleCentre('.op-node[data-id="cullN1"] [data-input="frequency"] .react-flow__handle');
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, a.y + 60, { steps: 5 });
  await page.mouse.move(b.x, b.y, { steps: 8 });
  const note = await page.waitForSelector('.cycle-note');
  assert.equal(await note.evaluate((n) => n.textContent), 'A wire from listLength1 to cullN1 would close a cycle: cullN1 → listLength1 → cullN1');
  assert.equal(await page.$$eval('.react-flow__edge path.cycle', (p) => p.length), 1, 'the wire already there is drawn as part of the cycle');
  await screenshot('cycle-refused');
  await page.mouse.up();
  await page.waitForFunction(() => !document.querySelector('.cycle-note'));
  assert.equal(await edgeCount(), 1);
  assert.ok(await page.$('.op-node[data-id="cullN1"] [data-input="frequency"] textarea'), 'frequency stays a literal');
});

test('clicking an item highlights every place that holds it, back to where it was typed', { timeout: 90000 }, async () => {
  const since = await seq();
  await page.click('#palette-search', { clickCount: 3 });
  await page.type('#palette-search', 'ReverseList');
  await page.click('.palette-node[data-node="ReverseList"] .add');
  await page.waitForSelector('.op-node[data-id="reverseList1"]');
  await page.click('#lay-out');
  await sleep(300);
  await wire('.op-node[data-id="cullN1"] [data-output="outputList"] .react-flow__handle',
    '.op-node[data-id="reverseList1"] [data-input="List"] .react-flow__handle');
  await settled(since);
  await page.waitForFunction(() => document.querySelector('.op-node[data-id="reverseList1"] [data-output="ReversedList"] .row')?.dataset.line === '[0]  Integer  7');
  await page.click('#lay-out');
  await sleep(300);
  // Each wire says what it carries; hovering it shows the first items.
  const labels = await page.$$eval('.wire-label', (ls) => ls.map((l) => l.textContent).sort());
  assert.deepEqual(labels, ['4', '4']);
  await page.hover('.wire-label');
  await page.waitForSelector('.wire-label.hovered .wire-items');
  assert.match(await page.$eval('.wire-items', (w) => w.textContent), /^\[0\] 1\[1\] 3\[2\] 5\[3\] 7$/);
  await screenshot('wire-labels');

  await page.click('.op-node[data-id="reverseList1"] [data-output="ReversedList"] .row[data-place="reverseList1.ReversedList[0]"]');
  await page.waitForSelector('.trace-panel');
  assert.deepEqual(await page.$$eval('.row.traced', (rs) => rs.map((r) => r.dataset.place).sort()),
    ['cullN1.outputList[3]', 'reverseList1.ReversedList[0]']);
  assert.equal(await page.$eval('.op-node[data-id="cullN1"] [data-input="listBase"] .typed-here', (t) => t.textContent), 'typed here: listBase[6]');
  assert.match(await page.$eval('.trace-panel', (t) => t.textContent), /reverseList1\.ReversedList\[0\].*typed in cullN1: listBase\[6\].*cullN1\.outputList\[3\]/);
  await screenshot('origin-of-an-item');
  // A value a node made says so.
  await page.click('.op-node[data-id="listLength1"] .row[data-place="listLength1.Length[0]"]');
  await page.waitForFunction(() => /made by listLength1/.test(document.querySelector('.trace-panel')?.textContent));
  assert.equal(await page.$$eval('.typed-here', (t) => t.length), 0);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.trace-panel'));
});

test('a memory failure marks its node, and the others keep their results drawn stale', { timeout: 90000 }, async () => {
  await page.click('#palette-search', { clickCount: 3 });
  await page.type('#palette-search', 'ResizeList');
  await page.click('.palette-node[data-node="ResizeList"] .add');
  await page.waitForSelector('.op-node[data-id="resizeList1"]');
  await wire('.op-node[data-id="cullN1"] [data-output="outputList"] .react-flow__handle',
    '.op-node[data-id="resizeList1"] [data-input="List"] .react-flow__handle');
  await type('resizeList1', 'NewSize', '2147483647');
  // Typed slowly, a shorter size may have run first.
  await page.waitForSelector('.op-node[data-id="resizeList1"].failed');
  assert.equal(await page.$eval('#status', (st) => st.dataset.state), 'error');
  assert.match(await page.$eval('#status', (st) => st.textContent), /^Stopped in node resizeList1: out of memory/);
  assert.match(await page.$eval('.op-node[data-id="resizeList1"].failed .failure', (f) => f.textContent), /^Stopped here: out of memory/);
  assert.deepEqual(await rows('cullN1', 'outputList'), ['[0]  Integer  1', '[1]  Integer  3', '[2]  Integer  5', '[3]  Integer  7']);
  assert.ok(await page.$('.op-node[data-id="cullN1"].stale'));
  assert.ok(await page.$('.op-node[data-id="listLength1"].stale'));
  assert.ok(!(await page.$('.op-node[data-id="resizeList1"].stale')));
  assert.deepEqual(await page.$$eval('#messages .message-row', (rs) => rs.map((r) => r.children[0].textContent + ' ' + r.children[1].textContent)),
    ['stopped resizeList1']);
  await screenshot('memory-failure');
  await type('resizeList1', 'NewSize', '6');
  await page.waitForFunction(() => !document.querySelector('.op-node.failed, .op-node.stale') &&
    document.getElementById('status').dataset.state === 'done');
});

test('the keyboard places, wires and renames nodes', { timeout: 90000 }, async () => {
  // Tab on the canvas: a quick-add box at the pointer; names rank above descriptions.
  await focusCanvas();
  await page.keyboard.press('Tab');
  await page.waitForSelector('#quick-add-search:focus');
  await page.keyboard.type('merge');
  const names = await page.$$eval('.quick-item', (is) => is.map((i) => i.dataset.node));
  assert.ok(names.slice(0, 3).every((n) => /^Merge/.test(n)) && names.length > 3, `ranking: ${names}`);
  assert.equal(await page.$eval('.quick-item.chosen .template mark', (m) => m.textContent.toLowerCase()), 'merge');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  const first = names[0];
  await screenshot('quick-add');
  await page.keyboard.press('Enter');
  const id = first.charAt(0).toLowerCase() + first.slice(1) + '1';
  await page.waitForSelector(`.op-node[data-id="${id}"]`);
  assert.ok(!(await page.$('.quick-add')));

  // A double-click on the canvas opens it too.
  const spot = await emptySpot();
  await page.mouse.click(spot.x, spot.y, { clickCount: 2 });
  await page.waitForSelector('#quick-add-search:focus');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.quick-add'));

  // A wire dropped on the canvas: the box shows the nodes that fit, and the
  // node placed is wired in.
  async function dropWire(handle) {
    const from = await handleCentre(handle);
    const to = await emptySpot();
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 10 });
    await page.mouse.up();
    await page.waitForSelector('#quick-add-search:focus');
  }
  await dropWire('.op-node[data-id="listLength1"] [data-output="Length"] .react-flow__handle');
  await page.keyboard.type('l');
  const takingIntegers = await page.$$eval('.quick-item', (is) => is.map((i) => i.dataset.node));
  assert.ok(takingIntegers.includes('CullN') || takingIntegers.includes('ListItem'), `${takingIntegers}`);
  assert.ok(!takingIntegers.includes('ListLength') && !takingIntegers.includes('ReverseList'), `${takingIntegers}`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.quick-add'));
  await dropWire('.op-node[data-id="reverseList1"] [data-output="ReversedList"] .react-flow__handle');
  await page.keyboard.type('ListLength');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.op-node[data-id="listLength2"] [data-input="List"] .wired');

  // Renaming: the wires that name the node follow; an id the reader refuses is not taken.
  let since = await seq();
  await page.click('.op-node[data-id="listLength2"] .head .id', { clickCount: 2 });
  const field = await page.waitForSelector('.op-node[data-id="listLength2"] .id-field');
  await field.click({ clickCount: 3 });
  await page.keyboard.type('a.b');
  assert.equal(await page.$eval('.op-node[data-id="listLength2"] .id-error', (e) => e.textContent), "an id holds no '.'");
  await field.click({ clickCount: 3 });
  await page.keyboard.type('count');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.op-node[data-id="count"] [data-input="List"] .wired');
  await settled(since);
  await page.waitForFunction(() => document.querySelector('.op-node[data-id="count"] [data-output="Length"] .row')?.dataset.line === '[0]  Integer  4');

  // Graph inputs do not land on each other; a family port gets a name of its own.
  await page.click('#add-input');
  await page.click('#add-input');
  const boxes = await page.$$eval('.input-node', (ns) => ns.map((n) => n.getBoundingClientRect().toJSON()));
  assert.equal(boxes.length, 2);
  const [p, q] = boxes;
  assert.ok(p.bottom <= q.top || q.bottom <= p.top || p.right <= q.left || q.right <= p.left, 'inputs side by side, not on top');
  if (first === 'Merge') {
    await page.click(`.op-node[data-id="${id}"] .add-port`);
    await page.click(`.op-node[data-id="${id}"] .add-port`);
    assert.deepEqual(await page.$$eval(`.op-node[data-id="${id}"] .input`, (is) => is.map((i) => i.dataset.input)),
      ['List1', 'List2', 'List2a', 'List2b']);
  }
  // "?" lists the shortcuts.
  await focusCanvas();
  await page.keyboard.press('?');
  assert.match(await (await page.waitForSelector('#shortcuts')).evaluate((h) => h.textContent), /Ctrl\+Z.*undo.*Ctrl\+V/);
  await screenshot('shortcuts');
  await page.keyboard.press('Escape');

  // Leaving with changes since the last Save asks first.
  const asked = new Promise((resolve) => page.once('dialog', async (d) => { resolve(d.type()); await d.accept(); }));
  await page.reload();
  assert.equal(await asked, 'beforeunload');
  await page.waitForSelector('.op-node[data-id="count"]');
  since = await seq();
  await settled(since - 1);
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
    if (name === 'chunk-and-transpose')
      assert.deepEqual(await page.$$eval('.wire-label', (ls) => ls.map((l) => l.textContent)), ['3 · depth 2'], 'a wire of nested lists says how deep');
    await new Promise((r) => setTimeout(r, 300)); // laid out again to the nodes' sizes with results
    await screenshot(`example-${name}`);
  }
  // The last one as DOT (the server's) and as an SVG picture of the canvas.
  const last = names[names.length - 1];
  await page.click('#dot');
  await page.click('#svg');
  const dot = await downloaded(`${last}.dot`), svg = await downloaded(`${last}.svg`);
  assert.equal(dot, execFileSync(command, ['graph', join(folder, `${last}.json`), '--dot'], { encoding: 'utf8' }));
  assert.match(svg, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
  for (const id of Object.keys(JSON.parse(readFileSync(join(folder, `${last}.json`), 'utf8')).nodes))
    assert.ok(svg.includes(id), `the picture names node ${id}`);
  // An example opened and not changed is left without a question, and comes back.
  let asked = false;
  const ask = (d) => { asked = true; d.accept(); };
  page.on('dialog', ask);
  await page.reload();
  await page.waitForSelector('.op-node');
  page.off('dialog', ask);
  assert.equal(asked, false);
  assert.equal(await page.$eval('#graph-name', (n) => n.value), last);
});
