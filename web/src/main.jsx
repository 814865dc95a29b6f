// The playground: a palette of nodes, a canvas of the graph, and every
// output of the last run on its node. Every change to the graph goes
// through one history (undo, redo); the graph is kept in local storage.
import { StrictMode, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import {
  ReactFlow, ReactFlowProvider, Background, Controls, MiniMap, addEdge,
  useNodesState, useEdgesState, useReactFlow,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import './style.css';
import { parse, stringifyDocument, checkLiteral } from './json.js';
import {
  fromDocument, toDocument, layout, freshId, inputNodeId, downstreamOfErrors, pathBetween, nextPortName,
  freePosition, fits,
} from './doc.js';
import { Playground, OpNode, InputNode, inputNameProblem } from './nodes.jsx';
import { Palette } from './palette.jsx';
import { QuickAdd } from './quickadd.jsx';
import { Wire } from './edges.jsx';
import { useHistory } from './history.js';
import { toSvg } from './svg.js';

const nodeTypes = { op: OpNode, graphInput: InputNode };
const edgeTypes = { wire: Wire };
const kDebounceMs = 250;
const kStoreKey = 'ordwyn-playground';

export const kShortcuts = [
  ['Ctrl+Z', 'undo'], ['Ctrl+Shift+Z, Ctrl+Y', 'redo'],
  ['click, Shift+click', 'select nodes'], ['Shift+drag', 'select with a box'], ['Ctrl+A', 'select all'],
  ['Ctrl+C, Ctrl+X', 'copy, cut the selection as graph JSON'], ['Ctrl+V', 'paste graph JSON at the pointer'],
  ['Ctrl+D', 'duplicate the selection'], ['Delete, Backspace', 'delete the selection'],
  ['Tab, Space, double-click', 'quick-add a node at the pointer'], ['wire dropped on the canvas', 'quick-add a node wired to it'],
  ['double-click an id', 'rename the node'], ['click an output item', 'show where it came from'], ['?', 'this list'], ['Escape', 'close'],
];

// {id: {outputs: [{port, values}], messages: [{severity, port, text}], upstreamErrors?}}, and the trace.
function readResults(text) {
  const result = parse(text);
  const out = {};
  for (const [id, node] of result.get('nodes').entries) {
    out[id] = {
      outputs: node.get('outputs').map((o) => ({ port: o.get('port'), values: o.get('values') })),
      messages: node.get('messages').map((m) => ({ severity: m.get('severity'), port: m.get('port'), text: m.get('text') })),
      upstreamErrors: node.get('upstreamErrors'),
    };
  }
  const trace = {};
  for (const [place, origin] of result.get('trace')?.entries ?? []) trace[place] = origin;
  return { results: out, trace };
}

function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

const editable = (el) => el && (el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName));

// Whether the user means to copy selected text: outside the canvas, or in a
// value tree; a Shift+click on a node's head selects text by the way.
function textChosen(canvas) {
  const selection = window.getSelection();
  if (!selection?.toString()) return false;
  const at = selection.anchorNode?.nodeType === 1 ? selection.anchorNode : selection.anchorNode?.parentElement;
  return !canvas?.contains(at) || Boolean(at?.closest('.tree'));
}

function readStore() {
  try { return JSON.parse(localStorage.getItem(kStoreKey) ?? 'null'); } catch { return null; }
}

// Where a picked item's object was first seen, said for people.
function originText(origin, place) {
  if (origin === place) return `made by ${place.slice(0, place.indexOf('.'))} (${place})`;
  if (origin.startsWith('inputs.')) return `given as graph input ${origin.slice(7)}`;
  const [id, , ...rest] = origin.split('.');
  return origin.includes('.inputs.') ? `typed in ${id}: ${rest.join('.')}` : `made by ${id} (${origin})`;
}

function App({ catalogue }) {
  const [nodes, setNodes, onNodesChange] = useNodesState([]);
  const [edges, setEdges, onEdgesChange] = useEdgesState([]);
  const [results, setResults] = useState({});
  const [trace, setTrace] = useState({});
  const [ranText, setRanText] = useState('');
  const [failure, setFailure] = useState(null);
  const [status, setStatus] = useState({ state: 'idle', text: 'Add nodes from the palette, or open an example.' });
  const [examples, setExamples] = useState([]);
  const [name, setName] = useState('graph');
  // The history's count of changes at the last Save or Open (-1: changed
  // before the page was reloaded, and not saved since).
  const [cleanVersion, setCleanVersion] = useState(0);
  const [pendingLayout, setPendingLayout] = useState(false);
  const [quick, setQuick] = useState(null);
  const [cycle, setCycle] = useState(null);
  const [help, setHelp] = useState(false);
  const [traceView, setTraceView] = useState(null);
  const [hoveredEdge, setHoveredEdge] = useState(null);
  const [restored, setRestored] = useState(false);
  // A graph opened without positions is laid out once measured, and again
  // once its first results have made its nodes their real size.
  const relayoutAfterRun = useRef(false);
  const runSeq = useRef(0);
  const pointer = useRef(null);
  const clipboard = useRef('');
  const flow = useReactFlow();
  const fileInput = useRef(null);
  const canvas = useRef(null);

  const graph = useRef({ nodes, edges });
  graph.current = { nodes, edges };
  const restore = useCallback((s) => { setNodes(s.nodes); setEdges(s.edges); }, [setNodes, setEdges]);
  const history = useHistory(graph, restore);
  const { record } = history;

  const updateData = useCallback((id, change) =>
    setNodes((ns) => ns.map((n) => (n.id === id ? { ...n, data: change(n.data) } : n))), [setNodes]);

  const rename = useCallback((id, to) => {
    record();
    setNodes((ns) => ns.map((n) => (n.id === id ? { ...n, id: to } : n)));
    setEdges((es) => es.map((e) => ({ ...e, source: e.source === id ? to : e.source, target: e.target === id ? to : e.target })));
    setResults((rs) => (rs[id] ? { ...rs, [to]: rs[id] } : rs));
  }, [record, setNodes, setEdges]);

  // The values a wire from this output carries in the last run.
  const wireValues = useCallback((source, handle) => {
    const n = graph.current.nodes.find((x) => x.id === source);
    if (n?.type === 'graphInput') {
      const check = n.data.required ? null : checkLiteral(n.data.text);
      return check?.ok && !check.empty ? (Array.isArray(check.value) ? check.value : [check.value]) : null;
    }
    return results[source]?.outputs.find((o) => o.port === handle)?.values ?? null;
  }, [results]);

  const pickItem = useCallback((place) => {
    const origin = trace[place];
    if (!origin) { setTraceView(null); return; }
    const places = new Set(Object.keys(trace).filter((p) => trace[p] === origin));
    places.add(origin);
    setTraceView({ picked: place, origin, places });
  }, [trace]);

  // A node taken away takes its results with it: a later node of its id
  // does not show them.
  const idList = nodes.map((n) => n.id).join('\n');
  useEffect(() => {
    const present = new Set(idList.split('\n'));
    setResults((rs) => (Object.keys(rs).every((id) => present.has(id)) ? rs
      : Object.fromEntries(Object.entries(rs).filter(([id]) => present.has(id)))));
  }, [idList]);

  const fieldsOk = nodes.every((n) => (n.type === 'graphInput'
    ? !inputNameProblem(n, nodes) && (n.data.required || (n.data.text.trim() !== '' && checkLiteral(n.data.text).ok))
    : Object.entries(n.data.literals).every(([p, t]) =>
      edges.some((e) => e.target === n.id && e.targetHandle === p) || checkLiteral(t).ok)));
  const runText = useMemo(() => (nodes.some((n) => n.type === 'op')
    ? stringifyDocument(toDocument(nodes, edges, catalogue)) : ''), [nodes, edges, catalogue]);
  const stale = Object.keys(results).length > 0 && (!fieldsOk || runText !== ranText || status.state === 'running');

  const context = useMemo(() => ({
    catalogue, results, edges, nodes, failure, stale, traceView, hoveredEdge, setHoveredEdge, cycle, wireValues, pickItem, rename,
    marks: downstreamOfErrors(nodes, edges, results),
    setLiteral: (id, port, text) => {
      record(`literal ${id} ${port}`);
      updateData(id, (d) => ({ ...d, literals: { ...d.literals, [port]: text } }));
    },
    addPort: (id, prefix) => {
      record();
      updateData(id, (d) => ({ ...d, extraPorts: [...d.extraPorts, nextPortName(prefix, [...catalogue.get(d.template).inputs, ...d.extraPorts])] }));
    },
    removePort: (id, port) => {
      record();
      updateData(id, (d) => ({ ...d, extraPorts: d.extraPorts.filter((p) => p !== port) }));
      setEdges((es) => es.filter((e) => !(e.target === id && e.targetHandle === port)));
    },
    setInputData: (id, change) => {
      record(`input ${id} ${Object.keys(change).join()}`);
      // A node's id follows its input's name while the name is free.
      let newId = change.name !== undefined ? inputNodeId(change.name) : id;
      if (nodes.some((n) => n.id === newId && n.id !== id)) newId = id;
      setNodes((ns) => ns.map((n) => (n.id === id ? { ...n, id: newId, data: { ...n.data, ...change } } : n)));
      if (newId !== id) setEdges((es) => es.map((e) => (e.source === id ? { ...e, source: newId } : e)));
    },
  }), [catalogue, results, edges, nodes, failure, stale, traceView, hoveredEdge, cycle, wireValues, pickItem, rename,
    record, updateData, setNodes, setEdges]);

  useEffect(() => {
    if (!runText) { setResults({}); setTrace({}); setFailure(null); setRanText(''); return undefined; }
    if (!fieldsOk) { setStatus((s) => ({ ...s, state: 'wrong', text: 'Not run: a field holds a wrong value.' })); return undefined; }
    const seq = ++runSeq.current;
    const controller = new AbortController();
    const timer = setTimeout(async () => {
      setStatus((s) => ({ ...s, state: 'running', text: 'Running…' }));
      const started = performance.now();
      try {
        const response = await fetch('/api/run?exact=1&trace=1', { method: 'POST', body: runText, signal: controller.signal,
          headers: { 'Content-Type': 'application/json' } });
        const text = await response.text();
        if (seq !== runSeq.current) return;
        if (!response.ok) {
          // The last results stay, drawn stale; a node the host stopped in is marked.
          let message = text, node = null;
          try { const body = parse(text); message = body.get('error'); node = body.get('node') ?? null; } catch { /* not JSON */ }
          setFailure({ node, text: message });
          setRanText(runText);
          setStatus({ state: 'error', text: node ? `Stopped in node ${node}: ${message}` : message, seq });
          return;
        }
        const read = readResults(text);
        setResults(read.results);
        setTrace(read.trace);
        setTraceView(null);
        setFailure(null);
        setRanText(runText);
        if (relayoutAfterRun.current) {
          relayoutAfterRun.current = false;
          setTimeout(() => setPendingLayout(true), 50);
        }
        const errors = Object.values(read.results).reduce((k, r) => k + r.messages.filter((m) => m.severity === 'error').length, 0);
        setStatus({ state: 'done', seq, text: `Ran ${Object.keys(read.results).length} nodes in ${Math.round(performance.now() - started)} ms` +
          (errors ? `; ${errors} ${errors === 1 ? 'error' : 'errors'}` : '') });
      } catch (e) {
        if (e.name !== 'AbortError' && seq === runSeq.current) setStatus({ state: 'error', text: String(e), seq });
      }
    }, kDebounceMs);
    return () => { clearTimeout(timer); controller.abort(); };
  }, [runText, fieldsOk]);

  const fit = useCallback(() => setTimeout(() => flow.fitView({ padding: 0.1, maxZoom: 1 }), 50), [flow]);

  const open = useCallback((text, fileName, { undoable = true } = {}) => {
    try {
      const g = fromDocument(text, catalogue);
      if (undoable) record();
      setCleanVersion(history.version.current);
      setResults({});
      setTrace({});
      setFailure(null);
      setNodes(g.nodes);
      setEdges(g.edges.map((e) => ({ ...e, type: 'wire' })));
      setName(fileName.replace(/\.json$/, ''));
      relayoutAfterRun.current = !g.positioned;
      if (!g.positioned) setPendingLayout(true);
      else fit();
      setStatus({ state: 'idle', text: `Opened ${fileName}` });
      return true;
    } catch (e) {
      setStatus({ state: 'error', text: `Cannot open ${fileName}: ${e.message}` });
      return false;
    }
  }, [catalogue, record, history.version, setNodes, setEdges, fit]);

  // Lay out once the nodes have been measured, so that sizes are real.
  useEffect(() => {
    if (!pendingLayout || !nodes.length || !nodes.every((n) => n.measured)) return;
    setPendingLayout(false);
    setNodes((ns) => layout(ns, edges));
    fit();
  }, [pendingLayout, nodes, edges, setNodes, fit]);

  // The graph as it was when the page was left, or the server's --open
  // graph when there is none.
  useEffect(() => {
    fetch('/api/examples').then((r) => r.json()).then(setExamples);
    const kept = readStore();
    if (kept?.text) {
      if (open(kept.text, `${kept.name}.json`, { undoable: false })) {
        if (kept.dirty) setCleanVersion(-1);
        setStatus({ state: 'idle', text: `Restored ${kept.name} from this browser` });
      }
      setRestored(true);
      return;
    }
    setRestored(true);
    fetch('/api/open').then(async (r) => {
      if (r.status === 200) { const o = await r.json(); open(o.text, o.name, { undoable: false }); }
    });
  }, [open]);

  const saveText = useCallback(() => stringifyDocument(toDocument(nodes, edges, catalogue, { ui: true })), [nodes, edges, catalogue]);
  // Kept as it changes: a reload right after a change finds it.
  const currentText = nodes.length ? saveText() : '';
  const dirty = nodes.length > 0 && history.version.current !== cleanVersion;
  useEffect(() => {
    if (!restored) return;
    try {
      localStorage.setItem(kStoreKey, JSON.stringify({ name, text: currentText, dirty }));
    } catch { /* storage full or off: the page still works */ }
  }, [restored, currentText, name, dirty]);

  useEffect(() => {
    const ask = (e) => { if (dirty) { e.preventDefault(); e.returnValue = ''; } };
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [dirty]);

  const openExample = async (example) => {
    const response = await fetch(`/api/examples/${encodeURIComponent(example)}`);
    open(await response.text(), example + '.json');
  };

  // The flow position under the pointer, or the canvas's middle.
  const pointerAt = useCallback(() => {
    const box = canvas.current.getBoundingClientRect();
    const p = pointer.current ?? { x: box.left + box.width / 2, y: box.top + box.height / 3 };
    return flow.screenToFlowPosition(p);
  }, [flow]);

  const addNode = useCallback((template, at) => {
    record();
    const id = freshId(template, graph.current.nodes);
    const position = at ?? flow.screenToFlowPosition({ x: 360 + 30 * (graph.current.nodes.length % 8), y: 120 + 30 * (graph.current.nodes.length % 8) });
    setNodes((ns) => [...ns, { id, type: 'op', position, data: { template, literals: {}, extraPorts: [] } }]);
    return id;
  }, [record, setNodes, flow]);

  const addInput = () => {
    record();
    const ns = graph.current.nodes;
    let k = 1;
    while (ns.some((n) => n.id === inputNodeId(`input${k}`) || (n.type === 'graphInput' && n.data.name === `input${k}`))) k++;
    const position = freePosition(ns, flow.screenToFlowPosition({ x: 340, y: 100 }));
    setNodes([...ns, { id: inputNodeId(`input${k}`), type: 'graphInput', position, data: { name: `input${k}`, required: false, text: '[]' } }]);
  };

  const connect = useCallback((c) => setEdges((es) => {
    if (es.some((e) => e.source === c.source && e.sourceHandle === c.sourceHandle && e.target === c.target && e.targetHandle === c.targetHandle)) return es;
    return addEdge({ ...c, type: 'wire', id: `e${Date.now()}${Math.random().toString(36).slice(2, 6)}` }, es);
  }), [setEdges]);
  const onConnect = useCallback((c) => { record(); connect(c); }, [record, connect]);

  // A wire that would close a cycle is refused, and the cycle drawn.
  const isValidConnection = useCallback((c) => {
    const path = c.source === c.target ? [] : pathBetween(graph.current.edges, c.target, c.source);
    const key = path ? `${c.source}>${c.target}` : null;
    setCycle((old) => ((old?.key ?? null) === key ? old
      : path && { key, from: c.source, to: c.target, edges: path.map((e) => e.id), nodes: [c.target, ...path.map((e) => e.target)] }));
    return !path;
  }, []);

  const portType = (node, handle, kind) => {
    if (node.type === 'graphInput') return 'Object';
    const t = catalogue.get(node.data.template);
    const ports = kind === 'source' ? t.outputPorts : t.inputPorts;
    return ports.find((p) => p.name === handle)?.type ?? 'List';
  };

  const onConnectEnd = useCallback((event, state) => {
    setCycle(null);
    if (state.isValid || state.toNode || !state.fromNode || !event.target?.classList?.contains('react-flow__pane')) return;
    // Dropped on the canvas: a quick-add box of the nodes that fit.
    const point = 'changedTouches' in event ? event.changedTouches[0] : event;
    const from = { node: state.fromNode.id, handle: state.fromHandle.id, kind: state.fromHandle.type };
    const type = portType(graph.current.nodes.find((n) => n.id === from.node) ?? state.fromNode, from.handle, from.kind);
    const fitting = (t) => (from.kind === 'source' ? t.inputPorts.find((p) => fits(type, p.type)) : t.outputPorts.find((p) => fits(p.type, type)));
    const box = canvas.current.getBoundingClientRect();
    setQuick({ at: { x: point.clientX - box.left, y: point.clientY - box.top }, flowAt: flow.screenToFlowPosition({ x: point.clientX, y: point.clientY }),
      filter: (t) => Boolean(fitting(t)), wire: { from, fitting } });
  }, [flow, catalogue]); // eslint-disable-line react-hooks/exhaustive-deps

  const openQuick = useCallback(() => {
    const box = canvas.current.getBoundingClientRect();
    const p = pointer.current ?? { x: box.left + box.width / 2, y: box.top + box.height / 3 };
    setQuick({ at: { x: p.x - box.left, y: p.y - box.top }, flowAt: flow.screenToFlowPosition(p) });
  }, [flow]);

  const placeQuick = (template) => {
    const q = quick;
    setQuick(null);
    const id = addNode(template, q.flowAt);
    if (q.wire) {
      const port = q.wire.fitting(catalogue.get(template));
      const c = q.wire.from.kind === 'source'
        ? { source: q.wire.from.node, sourceHandle: q.wire.from.handle, target: id, targetHandle: port.name }
        : { source: id, sourceHandle: port.name, target: q.wire.from.node, targetHandle: q.wire.from.handle };
      connect(c);
    }
  };

  // The selection as a graph document: its nodes and the wires among them.
  const selectionText = useCallback(() => {
    const chosen = graph.current.nodes.filter((n) => n.selected);
    if (!chosen.length) return null;
    const ids = new Set(chosen.map((n) => n.id));
    const among = graph.current.edges.filter((e) => ids.has(e.source) && ids.has(e.target));
    return stringifyDocument(toDocument(chosen, among, catalogue, { ui: true }));
  }, [catalogue]);

  // Pastes a graph document's nodes with fresh ids, their top left at `at`.
  const paste = useCallback((text, at) => {
    let g;
    try { g = fromDocument(text, catalogue); } catch (e) {
      setStatus({ state: 'error', text: `Cannot paste: ${e.message}` });
      return;
    }
    const current = graph.current.nodes;
    const taken = [...current], ids = new Map(), added = [];
    for (const n of g.nodes) {
      // A graph input of a name the canvas has is that input.
      const same = n.type === 'graphInput' && current.find((x) => x.type === 'graphInput' && x.data.name === n.data.name);
      if (same) { ids.set(n.id, same.id); continue; }
      const id = n.type === 'graphInput' ? n.id : freshId(n.data.template, taken);
      ids.set(n.id, id);
      const copy = { ...n, id, selected: true };
      added.push(copy);
      taken.push(copy);
    }
    const wires = g.edges.filter((e) => ids.has(e.source) && ids.has(e.target))
      .map((e, k) => ({ ...e, type: 'wire', id: `e${Date.now()}p${k}`, source: ids.get(e.source), target: ids.get(e.target) }));
    const placed = g.positioned ? added : layout(added, wires);
    const minX = Math.min(...placed.map((n) => n.position.x)), minY = Math.min(...placed.map((n) => n.position.y));
    record();
    setNodes((ns) => [...ns.map((n) => (n.selected ? { ...n, selected: false } : n)),
      ...placed.map((n) => ({ ...n, position: { x: at.x + n.position.x - minX, y: at.y + n.position.y - minY } }))]);
    setEdges((es) => [...es, ...wires]);
    setStatus({ state: 'idle', text: `Pasted ${added.length} ${added.length === 1 ? 'node' : 'nodes'}` });
  }, [catalogue, record, setNodes, setEdges]);

  const deleteSelection = useCallback(() => {
    const gone = new Set(graph.current.nodes.filter((n) => n.selected).map((n) => n.id));
    if (!gone.size) return;
    record();
    setNodes((ns) => ns.filter((n) => !gone.has(n.id)));
    setEdges((es) => es.filter((e) => !gone.has(e.source) && !gone.has(e.target)));
  }, [record, setNodes, setEdges]);

  // Copy, cut and paste through the browser's own clipboard events; where a
  // key press brings none (a browser that does not fire them), through the
  // clipboard interface, or the page's own copy at least.
  const pending = useRef(null);
  useEffect(() => {
    const onCopy = (e) => {
      if (editable(document.activeElement) || textChosen(canvas.current)) return;
      const text = selectionText();
      if (!text) return;
      e.clipboardData.setData('text/plain', text);
      e.preventDefault();
      clipboard.current = text;
      pending.current = null;
      if (e.type === 'cut') deleteSelection();
    };
    const onPaste = (e) => {
      if (editable(document.activeElement)) return;
      const text = e.clipboardData.getData('text/plain');
      pending.current = null;
      if (!text) return;
      e.preventDefault();
      paste(text, pointerAt());
    };
    document.addEventListener('copy', onCopy);
    document.addEventListener('cut', onCopy);
    document.addEventListener('paste', onPaste);
    return () => {
      document.removeEventListener('copy', onCopy);
      document.removeEventListener('cut', onCopy);
      document.removeEventListener('paste', onPaste);
    };
  }, [selectionText, deleteSelection, paste, pointerAt]);

  useEffect(() => {
    const later = (kind, run) => {
      pending.current = kind;
      setTimeout(() => { if (pending.current === kind) { pending.current = null; run(); } }, 60);
    };
    const onKey = (e) => {
      if (e.key === 'Escape') { setHelp(false); setQuick(null); setTraceView(null); }
      if (editable(e.target) || quick) return;
      const ctrl = e.ctrlKey || e.metaKey, key = e.key.toLowerCase();
      if (ctrl && key === 'z' && !e.shiftKey) { e.preventDefault(); history.undo(); }
      else if (ctrl && ((key === 'z' && e.shiftKey) || key === 'y')) { e.preventDefault(); history.redo(); }
      else if (ctrl && key === 'a') { e.preventDefault(); setNodes((ns) => ns.map((n) => ({ ...n, selected: true }))); }
      else if (ctrl && key === 'd') {
        e.preventDefault();
        const text = selectionText();
        const chosen = graph.current.nodes.filter((n) => n.selected);
        if (text) paste(text, { x: Math.min(...chosen.map((n) => n.position.x)) + 40, y: Math.min(...chosen.map((n) => n.position.y)) + 40 });
      } else if (ctrl && (key === 'c' || key === 'x')) {
        if (textChosen(canvas.current)) return;
        later('copy', () => {
          const text = selectionText();
          if (!text) return;
          clipboard.current = text;
          navigator.clipboard?.writeText(text).catch(() => {});
          if (key === 'x') deleteSelection();
        });
      } else if (ctrl && key === 'v') {
        const at = pointerAt();
        later('paste', () => {
          const fallback = () => clipboard.current && paste(clipboard.current, at);
          if (navigator.clipboard?.readText) navigator.clipboard.readText().then((t) => (t ? paste(t, at) : fallback()), fallback);
          else fallback();
        });
      } else if (!ctrl && (e.key === 'Tab' || e.key === ' ') && !e.altKey &&
        (e.target === document.body || canvas.current?.contains(e.target))) { e.preventDefault(); openQuick(); }
      else if (e.key === '?') { e.preventDefault(); setHelp((h) => !h); }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [history, quick, selectionText, deleteSelection, paste, pointerAt, openQuick, setNodes]);

  const onDrop = (event) => {
    const template = event.dataTransfer.getData('application/x-ordwyn-node');
    if (!template) return;
    event.preventDefault();
    addNode(template, flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }));
  };

  const dot = async () => {
    const response = await fetch('/api/dot', { method: 'POST', body: runText, headers: { 'Content-Type': 'application/json' } });
    const text = await response.text();
    if (response.ok) download(`${name}.dot`, text, 'text/vnd.graphviz');
    else setStatus({ state: 'error', text: parse(text).get('error') });
  };

  const save = () => {
    const text = saveText();
    download(`${name || 'graph'}.json`, text, 'application/json');
    setCleanVersion(history.version.current);
  };

  const focusNode = (id) => {
    const n = graph.current.nodes.find((x) => x.id === id);
    if (!n) return;
    setNodes((ns) => ns.map((x) => ({ ...x, selected: x.id === id })));
    const w = n.measured?.width ?? 260, h = n.measured?.height ?? 160;
    flow.setCenter(n.position.x + w / 2, n.position.y + h / 2, { zoom: flow.getZoom() });
  };

  const messages = [
    ...(failure ? [{ severity: 'error', node: failure.node, port: null, text: failure.text, host: true }] : []),
    ...Object.entries(results).flatMap(([id, r]) => r.messages.map((m) => ({ ...m, node: id }))),
  ];

  const edgesShown = useMemo(() => edges.map((e) => (e.type ? e : { ...e, type: 'wire' })), [edges]);

  return (
    <Playground.Provider value={context}>
      <div className="app">
        <header className="toolbar">
          <strong>ordwyn playground</strong>
          <button id="new" onClick={() => { record(); setNodes([]); setEdges([]); setName('graph'); setCleanVersion(history.version.current); }}>New</button>
          <button onClick={() => fileInput.current.click()}>Open…</button>
          <input ref={fileInput} id="open-file" type="file" accept=".json,application/json" hidden onChange={async (e) => {
            const file = e.target.files[0];
            if (file) open(await file.text(), file.name);
            e.target.value = '';
          }} />
          <input id="graph-name" className="graph-name" value={name} spellCheck={false} title="The graph's name, which Save offers"
            onChange={(e) => setName(e.target.value.replace(/[/\\]/g, ''))} />
          <button id="save" onClick={save}>Save{dirty ? ' •' : ''}</button>
          <button id="undo" onClick={history.undo} disabled={!history.canUndo} title="Undo (Ctrl+Z)">↶ Undo</button>
          <button id="redo" onClick={history.redo} disabled={!history.canRedo} title="Redo (Ctrl+Shift+Z)">↷ Redo</button>
          <select id="examples" value="" onChange={(e) => e.target.value && openExample(e.target.value)}>
            <option value="">Examples…</option>
            {examples.map((x) => <option key={x.name} value={x.name}>{x.name}</option>)}
          </select>
          <button id="add-input" onClick={addInput}>+ Graph input</button>
          <button id="lay-out" onClick={() => { record(); setNodes((ns) => layout(ns, edges)); fit(); }}>Lay out</button>
          <button id="dot" onClick={dot} disabled={!runText}>DOT</button>
          <button id="svg" onClick={() => download(`${name}.svg`, toSvg(nodes, edges, flow), 'image/svg+xml')} disabled={!nodes.length}>SVG</button>
          <button id="help" onClick={() => setHelp((h) => !h)} title="Shortcuts (?)">?</button>
          <span id="status" className={`status ${status.state}`} data-state={status.state} data-seq={status.seq ?? 0}>{status.text}</span>
        </header>
        <Palette catalogue={catalogue} onAdd={(t) => addNode(t)} />
        <main className="canvas" ref={canvas} onDragOver={(e) => { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; }} onDrop={onDrop}
          onMouseMove={(e) => { pointer.current = { x: e.clientX, y: e.clientY }; }}
          onDoubleClick={(e) => { if (e.target.classList?.contains('react-flow__pane')) openQuick(); }}>
          <ReactFlow nodes={nodes} edges={edgesShown} nodeTypes={nodeTypes} edgeTypes={edgeTypes} onNodesChange={onNodesChange}
            onEdgesChange={onEdgesChange} onConnect={onConnect} deleteKeyCode={['Delete', 'Backspace']}
            onBeforeDelete={async () => { record(); return true; }}
            onNodeDragStart={() => record()} onSelectionDragStart={() => record()} isValidConnection={isValidConnection} onConnectEnd={onConnectEnd}
            onEdgeMouseEnter={(_, e) => setHoveredEdge(e.id)} onEdgeMouseLeave={() => setHoveredEdge(null)}
            multiSelectionKeyCode={['Shift', 'Meta', 'Control']} selectionKeyCode="Shift" panActivationKeyCode={null}
            zoomOnDoubleClick={false} minZoom={0.1} maxZoom={2} proOptions={{ hideAttribution: true }}>
            <Background />
            <Controls />
            <MiniMap pannable zoomable />
          </ReactFlow>
          {cycle && (
            <div className="cycle-note" role="alert">
              A wire from {cycle.from} to {cycle.to} would close a cycle: {[...cycle.nodes, cycle.to].join(' → ')}
            </div>
          )}
          {traceView && (
            <div className="trace-panel" data-origin={traceView.origin}>
              <button className="close" onClick={() => setTraceView(null)}>×</button>
              <div><strong>{traceView.picked}</strong>: {originText(traceView.origin, traceView.picked)}</div>
              <div className="trace-places">held at: {[...traceView.places].filter((p) => p !== traceView.origin).join(', ') || 'here only'}</div>
            </div>
          )}
          {quick && <QuickAdd catalogue={catalogue} at={quick.at} filter={quick.filter} onPlace={placeQuick} onClose={() => setQuick(null)} />}
          {messages.length > 0 && (
            <div className="messages-panel" id="messages">
              <div className="messages-head">{messages.length} {messages.length === 1 ? 'message' : 'messages'} of the last run{stale ? ' (stale)' : ''}</div>
              {messages.map((m, k) => (
                <div key={k} className={`message-row ${m.severity}`} data-node={m.node ?? ''} onClick={() => m.node && focusNode(m.node)}>
                  <span className="severity">{m.host ? 'stopped' : m.severity}</span>
                  <span className="node">{m.node ?? '—'}</span>
                  <span className="port">{m.port ?? ''}</span>
                  <span className="text">{m.text}</span>
                </div>
              ))}
            </div>
          )}
        </main>
        {help && (
          <div className="help-overlay" id="shortcuts" onClick={() => setHelp(false)}>
            <div className="help-box" onClick={(e) => e.stopPropagation()}>
              <h2>Shortcuts</h2>
              <table><tbody>{kShortcuts.map(([k, what]) => <tr key={k}><td><kbd>{k}</kbd></td><td>{what}</td></tr>)}</tbody></table>
            </div>
          </div>
        )}
      </div>
    </Playground.Provider>
  );
}

async function start() {
  const root = createRoot(document.getElementById('root'));
  try {
    const response = await fetch('/api/nodes');
    const list = await response.json();
    const catalogue = new Map(list.filter((n) => n.registered).map((n) => [n.name, n]));
    root.render(<StrictMode><ReactFlowProvider><App catalogue={catalogue} /></ReactFlowProvider></StrictMode>);
  } catch (e) {
    root.render(<p className="fatal">Cannot reach the ordwyn server: {String(e)}</p>);
  }
}
start();
