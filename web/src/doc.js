// Between graph documents and the canvas: operation nodes keep their
// literal inputs as the text the user typed, named graph inputs become
// input nodes, wires become edges.
import dagre from '@dagrejs/dagre';
import { JObj, JNum, parse, stringify } from './json.js';

export const kInputPrefix = '@input:';
export const inputNodeId = (name) => kInputPrefix + name;

const position = (ui) => {
  if (!(ui instanceof JObj)) return null;
  const x = ui.get('x'), y = ui.get('y');
  return x instanceof JNum && y instanceof JNum ? { x: Number(x), y: Number(y) } : null;
};

// The canvas of a document: {nodes, edges, positioned}. Throws on a
// document that is not a graph or single-node document.
export function fromDocument(text, catalogue) {
  let doc = parse(text);
  if (!(doc instanceof JObj)) throw new Error('the document must be a JSON object');
  if (!doc.has('nodes')) {
    // A single-node document becomes a graph of that one node.
    if (typeof doc.get('node') !== 'string') throw new Error('the document needs "nodes", or "node" for one node');
    const single = new JObj([[doc.get('node'), doc]]);
    doc = new JObj([['nodes', single]]);
  }
  const nodes = [], edges = [];
  let positioned = true;
  const ui = doc.get('ui') instanceof JObj ? doc.get('ui') : new JObj();
  const inputUi = ui.get('inputs') instanceof JObj ? ui.get('inputs') : new JObj();
  const declared = doc.get('inputs') instanceof JObj ? doc.get('inputs') : new JObj();
  const addInput = (name, value) => {
    if (nodes.some((n) => n.id === inputNodeId(name))) return;
    const required = value === undefined || (value instanceof JObj && value.get('required') === true);
    const at = position(inputUi.get(name));
    if (!at) positioned = false;
    nodes.push({ id: inputNodeId(name), type: 'graphInput', position: at || { x: 0, y: 0 },
      data: { name, required, text: required ? '' : stringify(value) } });
  };
  for (const [name, value] of declared.entries) addInput(name, value);

  const body = doc.get('nodes');
  if (!(body instanceof JObj)) throw new Error('"nodes" must be an object from node id to node');
  let edgeCount = 0;
  for (const [id, node] of body.entries) {
    if (!(node instanceof JObj) || typeof node.get('node') !== 'string')
      throw new Error(`nodes.${id}: a node is {"node": NAME, "inputs": {...}}`);
    const template = node.get('node');
    const known = catalogue.get(template);
    if (!known) throw new Error(`nodes.${id}: unknown node '${template}'`);
    const literals = {}, extraPorts = [];
    const inputs = node.get('inputs') instanceof JObj ? node.get('inputs') : new JObj();
    for (const [port, value] of inputs.entries) {
      if (!known.inputs.includes(port)) extraPorts.push(port);
      const wire = (source) => {
        const edge = { id: `e${++edgeCount}`, target: id, targetHandle: port };
        if (source instanceof JObj && typeof source.get('input') === 'string') {
          addInput(source.get('input'), declared.get(source.get('input')));
          edges.push({ ...edge, source: inputNodeId(source.get('input')), sourceHandle: 'value' });
        } else if (typeof source === 'string' && source.includes('.')) {
          const dot = source.indexOf('.');
          edges.push({ ...edge, source: source.slice(0, dot), sourceHandle: source.slice(dot + 1) });
        } else throw new Error(`nodes.${id}.inputs.${port}: a wire is "ID.PORT" or {"input": NAME}`);
      };
      if (value instanceof JObj && value.has('from')) {
        const from = value.get('from');
        (Array.isArray(from) ? from : [from]).forEach(wire);
      } else if (value instanceof JObj && value.has('input') && value.entries.length === 1) {
        wire(value);
      } else literals[port] = stringify(value);
    }
    const at = position(node.get('ui'));
    if (!at) positioned = false;
    nodes.push({ id, type: 'op', position: at || { x: 0, y: 0 }, data: { template, literals, extraPorts } });
  }
  return { nodes, edges, positioned };
}

// The ports of an operation node on the canvas, in order: the template's
// inputs, then the added ones.
export const inputPorts = (node, catalogue) => [...catalogue.get(node.data.template).inputs, ...node.data.extraPorts];

const roundPoint = (p) => new JObj([['x', new JNum(String(Math.round(p.x)))], ['y', new JNum(String(Math.round(p.y)))]]);

// The document of the canvas. With `ui`, positions are kept in it; without,
// it is what runs (moving a node does not run the graph again). Literal
// fields that do not parse are left out; the page does not run while any
// field is wrong.
export function toDocument(nodes, edges, catalogue, { ui = false } = {}) {
  const doc = new JObj();
  const inputs = new JObj(), inputUi = new JObj();
  for (const n of nodes.filter((x) => x.type === 'graphInput')) {
    let value = new JObj([['required', true]]);
    if (!n.data.required) {
      try { value = parse(n.data.text); } catch { continue; }
    }
    inputs.set(n.data.name, value);
    inputUi.set(n.data.name, roundPoint(n.position));
  }
  if (inputs.entries.length) doc.set('inputs', inputs);
  const body = new JObj();
  for (const n of nodes.filter((x) => x.type === 'op')) {
    const ins = new JObj();
    for (const port of inputPorts(n, catalogue)) {
      const wires = edges.filter((e) => e.target === n.id && e.targetHandle === port);
      if (wires.length) {
        const sources = wires.map((e) => {
          const from = nodes.find((x) => x.id === e.source);
          return from?.type === 'graphInput' ? new JObj([['input', from.data.name]]) : `${e.source}.${e.sourceHandle}`;
        });
        if (sources.length === 1 && sources[0] instanceof JObj) ins.set(port, sources[0]);
        else ins.set(port, new JObj([['from', sources.length === 1 ? sources[0] : sources]]));
      } else {
        const text = n.data.literals[port];
        if (text !== undefined && text.trim() !== '') {
          try { ins.set(port, parse(text)); } catch { /* shown under its field */ }
        }
      }
    }
    const node = new JObj([['node', n.data.template]]);
    if (ins.entries.length) node.set('inputs', ins);
    if (ui) node.set('ui', roundPoint(n.position));
    body.set(n.id, node);
  }
  doc.set('nodes', body);
  if (ui && inputUi.entries.length) doc.set('ui', new JObj([['inputs', inputUi]]));
  return doc;
}

// Left to right in dependency order, for documents without positions.
export function layout(nodes, edges) {
  const g = new dagre.graphlib.Graph();
  g.setGraph({ rankdir: 'LR', nodesep: 40, ranksep: 90, marginx: 20, marginy: 20 });
  g.setDefaultEdgeLabel(() => ({}));
  const size = (n) => ({
    width: n.measured?.width ?? 280,
    height: n.measured?.height ?? (n.type === 'graphInput' ? 110 : 200),
  });
  for (const n of nodes) g.setNode(n.id, size(n));
  for (const e of edges) if (g.hasNode(e.source) && g.hasNode(e.target)) g.setEdge(e.source, e.target);
  dagre.layout(g);
  return nodes.map((n) => {
    const p = g.node(n.id), s = size(n);
    return { ...n, position: { x: p.x - s.width / 2, y: p.y - s.height / 2 } };
  });
}

// A fresh id for a node of `template`: its name in lower camel case and a number.
export function freshId(template, nodes) {
  const base = template.charAt(0).toLowerCase() + template.slice(1);
  for (let k = 1; ; k++) if (!nodes.some((n) => n.id === base + k)) return base + k;
}

// The nodes downstream of a node that reported an error, from the edges.
export function downstreamOfErrors(nodes, edges, results) {
  const failed = new Set(Object.keys(results).filter((id) => results[id].messages.some((m) => m.severity === 'error')));
  const marks = {};
  let changed = true;
  while (changed) {
    changed = false;
    for (const e of edges) {
      const from = [...(failed.has(e.source) ? [e.source] : []), ...(marks[e.source] || [])];
      for (const f of from) {
        marks[e.target] ||= [];
        if (!marks[e.target].includes(f)) { marks[e.target].push(f); changed = true; }
      }
    }
  }
  return marks;
}

// The wires of a path from node `from` to node `to`, or null: a wire from
// `to` back to `from` would close this cycle.
export function pathBetween(edges, from, to) {
  const back = new Map([[from, null]]);
  const queue = [from];
  while (queue.length) {
    const at = queue.shift();
    if (at === to) {
      const path = [];
      for (let e = back.get(at); e; e = back.get(e.source)) path.unshift(e);
      return path;
    }
    for (const e of edges) {
      if (e.source === at && !back.has(e.target)) { back.set(e.target, e); queue.push(e.target); }
    }
  }
  return null;
}

// The checks the document reader makes of a node id.
export function idProblem(id, nodes, self) {
  if (id === '') return 'an id cannot be empty';
  if (id.includes('.')) return "an id holds no '.'";
  if (id.startsWith(kInputPrefix)) return `an id cannot start with ${kInputPrefix}`;
  if (nodes.some((n) => n.id === id && n.id !== self)) return `another node is called ${id}`;
  return null;
}

// The next name for a port of a family: a prefix that ends in a digit takes
// letters (List2a, List2b), any other numbers (ToRemove2); a family of any
// name takes List1, List2...
export function nextPortName(prefix, taken) {
  const has = new Set(taken);
  if (prefix === '') {
    for (let k = 1; ; k++) if (!has.has(`List${k}`)) return `List${k}`;
  }
  if (/[0-9]$/.test(prefix)) {
    for (let k = 0; ; k++) {
      let suffix = '', n = k;
      do { suffix = String.fromCharCode(97 + (n % 26)) + suffix; n = Math.floor(n / 26) - 1; } while (n >= 0);
      if (!has.has(prefix + suffix)) return prefix + suffix;
    }
  }
  for (let k = 2; ; k++) if (!has.has(prefix + k)) return prefix + k;
}

// A place near `want` where a box of `size` overlaps no node: down the
// column first, then the next column.
export function freePosition(nodes, want, size = { width: 240, height: 110 }) {
  const box = (n) => ({ x: n.position.x, y: n.position.y, w: n.measured?.width ?? 260, h: n.measured?.height ?? 160 });
  const overlaps = (p) => nodes.some((n) => {
    const b = box(n);
    return p.x < b.x + b.w + 10 && p.x + size.width + 10 > b.x && p.y < b.y + b.h + 10 && p.y + size.height + 10 > b.y;
  });
  for (let col = 0; col < 20; col++)
    for (let row = 0; row < 40; row++) {
      const p = { x: want.x + col * (size.width + 30), y: want.y + row * 30 };
      if (!overlaps(p)) return p;
    }
  return want;
}

// Whether an output of type `from` fits an input of type `to`.
export const fits = (from, to) => from === to || from === 'Object' || to === 'Object';

// Nesting depth of values: 1 for a flat list of items, more for lists in it.
export function depthOf(values, limit = 2000) {
  let deepest = values.length ? 1 : 0, seen = 0;
  const stack = values.map((v) => [v, 1]);
  while (stack.length && seen++ < limit) {
    const [v, d] = stack.pop();
    if (Array.isArray(v)) {
      deepest = Math.max(deepest, d + 1);
      for (const x of v) stack.push([x, d + 1]);
    }
  }
  return deepest;
}
