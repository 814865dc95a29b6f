// The playground: a palette of nodes, a canvas of the graph, and every
// output of the last run on its node.
import { StrictMode, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import {
  ReactFlow, ReactFlowProvider, Background, Controls, MiniMap, addEdge,
  useNodesState, useEdgesState, useReactFlow,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import './style.css';
import { parse, stringifyDocument, checkLiteral } from './json.js';
import { fromDocument, toDocument, layout, freshId, inputNodeId, downstreamOfErrors } from './doc.js';
import { Playground, OpNode, InputNode, inputNameProblem } from './nodes.jsx';
import { Palette } from './palette.jsx';
import { toSvg } from './svg.js';

const nodeTypes = { op: OpNode, graphInput: InputNode };
const kDebounceMs = 250;

// {id: {outputs: [{port, values}], messages: [{severity, port, text}], upstreamErrors?}}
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
  return out;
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

function App({ catalogue }) {
  const [nodes, setNodes, onNodesChange] = useNodesState([]);
  const [edges, setEdges, onEdgesChange] = useEdgesState([]);
  const [results, setResults] = useState({});
  const [status, setStatus] = useState({ state: 'idle', text: 'Add nodes from the palette, or open an example.' });
  const [examples, setExamples] = useState([]);
  const [name, setName] = useState('graph');
  const [pendingLayout, setPendingLayout] = useState(false);
  // A graph opened without positions is laid out once measured, and again
  // once its first results have made its nodes their real size.
  const relayoutAfterRun = useRef(false);
  const runSeq = useRef(0);
  const flow = useReactFlow();
  const fileInput = useRef(null);

  const updateData = useCallback((id, change) =>
    setNodes((ns) => ns.map((n) => (n.id === id ? { ...n, data: change(n.data) } : n))), [setNodes]);

  const context = useMemo(() => ({
    catalogue, results, edges, nodes,
    marks: downstreamOfErrors(nodes, edges, results),
    setLiteral: (id, port, text) => updateData(id, (d) => ({ ...d, literals: { ...d.literals, [port]: text } })),
    addPort: (id, prefix) => updateData(id, (d) => {
      const taken = new Set([...catalogue.get(d.template).inputs, ...d.extraPorts]);
      const base = prefix === '' ? 'List' : prefix;
      let k = 2;
      while (taken.has(base + k)) k++;
      return { ...d, extraPorts: [...d.extraPorts, base + k] };
    }),
    removePort: (id, port) => {
      updateData(id, (d) => ({ ...d, extraPorts: d.extraPorts.filter((p) => p !== port) }));
      setEdges((es) => es.filter((e) => !(e.target === id && e.targetHandle === port)));
    },
    setInputData: (id, change) => {
      // A node's id follows its input's name while the name is free.
      let newId = change.name !== undefined ? inputNodeId(change.name) : id;
      if (nodes.some((n) => n.id === newId && n.id !== id)) newId = id;
      setNodes((ns) => ns.map((n) => (n.id === id ? { ...n, id: newId, data: { ...n.data, ...change } } : n)));
      if (newId !== id) setEdges((es) => es.map((e) => (e.source === id ? { ...e, source: newId } : e)));
    },
  }), [catalogue, results, edges, nodes, updateData, setNodes, setEdges]);

  // The document that runs; while a field is wrong, the page does not run.
  const fieldsOk = nodes.every((n) => (n.type === 'graphInput'
    ? !inputNameProblem(n, nodes) && (n.data.required || (n.data.text.trim() !== '' && checkLiteral(n.data.text).ok))
    : Object.entries(n.data.literals).every(([p, t]) =>
      edges.some((e) => e.target === n.id && e.targetHandle === p) || checkLiteral(t).ok)));
  const runText = useMemo(() => (nodes.some((n) => n.type === 'op')
    ? stringifyDocument(toDocument(nodes, edges, catalogue)) : ''), [nodes, edges, catalogue]);

  useEffect(() => {
    if (!runText) { setResults({}); return undefined; }
    if (!fieldsOk) { setStatus((s) => ({ ...s, state: 'wrong', text: 'Not run: a field holds a wrong value.' })); return undefined; }
    const seq = ++runSeq.current;
    const controller = new AbortController();
    const timer = setTimeout(async () => {
      setStatus((s) => ({ ...s, state: 'running', text: 'Running…' }));
      const started = performance.now();
      try {
        const response = await fetch('/api/run?exact=1', { method: 'POST', body: runText, signal: controller.signal,
          headers: { 'Content-Type': 'application/json' } });
        const text = await response.text();
        if (seq !== runSeq.current) return;
        if (!response.ok) {
          let message = text;
          try { message = parse(text).get('error'); } catch { /* not JSON */ }
          setResults({});
          setStatus({ state: 'error', text: message, seq });
          return;
        }
        const read = readResults(text);
        setResults(read);
        if (relayoutAfterRun.current) {
          relayoutAfterRun.current = false;
          setTimeout(() => setPendingLayout(true), 50);
        }
        const errors = Object.values(read).reduce((k, r) => k + r.messages.filter((m) => m.severity === 'error').length, 0);
        setStatus({ state: 'done', seq, text: `Ran ${Object.keys(read).length} nodes in ${Math.round(performance.now() - started)} ms` +
          (errors ? `; ${errors} ${errors === 1 ? 'error' : 'errors'}` : '') });
      } catch (e) {
        if (e.name !== 'AbortError' && seq === runSeq.current) setStatus({ state: 'error', text: String(e), seq });
      }
    }, kDebounceMs);
    return () => { clearTimeout(timer); controller.abort(); };
  }, [runText, fieldsOk]);

  const open = useCallback((text, fileName) => {
    try {
      const graph = fromDocument(text, catalogue);
      setResults({});
      setNodes(graph.nodes);
      setEdges(graph.edges);
      setName(fileName.replace(/\.json$/, ''));
      relayoutAfterRun.current = !graph.positioned;
      if (!graph.positioned) setPendingLayout(true);
      else setTimeout(() => flow.fitView({ padding: 0.1, maxZoom: 1 }), 50);
      setStatus({ state: 'idle', text: `Opened ${fileName}` });
    } catch (e) {
      setStatus({ state: 'error', text: `Cannot open ${fileName}: ${e.message}` });
    }
  }, [catalogue, setNodes, setEdges, flow]);

  // Lay out once the nodes have been measured, so that sizes are real.
  useEffect(() => {
    if (!pendingLayout || !nodes.length || !nodes.every((n) => n.measured)) return;
    setPendingLayout(false);
    setNodes((ns) => layout(ns, edges));
    setTimeout(() => flow.fitView({ padding: 0.1, maxZoom: 1 }), 50);
  }, [pendingLayout, nodes, edges, setNodes, flow]);

  useEffect(() => {
    fetch('/api/examples').then((r) => r.json()).then(setExamples);
    fetch('/api/open').then(async (r) => {
      if (r.status === 200) { const o = await r.json(); open(o.text, o.name); }
    });
  }, [open]);

  const openExample = async (example) => {
    const response = await fetch(`/api/examples/${encodeURIComponent(example)}`);
    open(await response.text(), example + '.json');
  };

  const addNode = useCallback((template, at) => {
    setNodes((ns) => {
      const id = freshId(template, ns);
      const position = at ?? flow.screenToFlowPosition({ x: 360 + 30 * (ns.length % 8), y: 120 + 30 * (ns.length % 8) });
      return [...ns, { id, type: 'op', position, data: { template, literals: {}, extraPorts: [] } }];
    });
  }, [setNodes, flow]);

  const addInput = () => setNodes((ns) => {
    let k = 1;
    while (ns.some((n) => n.id === inputNodeId(`input${k}`))) k++;
    const position = flow.screenToFlowPosition({ x: 340, y: 100 });
    return [...ns, { id: inputNodeId(`input${k}`), type: 'graphInput', position, data: { name: `input${k}`, required: false, text: '[]' } }];
  });

  const onConnect = useCallback((c) => setEdges((es) => {
    if (es.some((e) => e.source === c.source && e.sourceHandle === c.sourceHandle && e.target === c.target && e.targetHandle === c.targetHandle)) return es;
    return addEdge({ ...c, id: `e${Date.now()}${Math.random().toString(36).slice(2, 6)}` }, es);
  }), [setEdges]);

  const onDrop = (event) => {
    const template = event.dataTransfer.getData('application/x-ordwyn-node');
    if (!template) return;
    event.preventDefault();
    addNode(template, flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }));
  };

  const saveText = () => stringifyDocument(toDocument(nodes, edges, catalogue, { ui: true }));
  const dot = async () => {
    const response = await fetch('/api/dot', { method: 'POST', body: runText, headers: { 'Content-Type': 'application/json' } });
    const text = await response.text();
    if (response.ok) download(`${name}.dot`, text, 'text/vnd.graphviz');
    else setStatus({ state: 'error', text: parse(text).get('error') });
  };

  return (
    <Playground.Provider value={context}>
      <div className="app">
        <header className="toolbar">
          <strong>ordwyn playground</strong>
          <button onClick={() => fileInput.current.click()}>Open…</button>
          <input ref={fileInput} id="open-file" type="file" accept=".json,application/json" hidden onChange={async (e) => {
            const file = e.target.files[0];
            if (file) open(await file.text(), file.name);
            e.target.value = '';
          }} />
          <button id="save" onClick={() => download(`${name}.json`, saveText(), 'application/json')}>Save</button>
          <select id="examples" value="" onChange={(e) => e.target.value && openExample(e.target.value)}>
            <option value="">Examples…</option>
            {examples.map((x) => <option key={x.name} value={x.name}>{x.name}</option>)}
          </select>
          <button onClick={addInput}>+ Graph input</button>
          <button onClick={() => { setNodes((ns) => layout(ns, edges)); setTimeout(() => flow.fitView({ padding: 0.1, maxZoom: 1 }), 50); }}>Lay out</button>
          <button onClick={dot} disabled={!runText}>DOT</button>
          <button onClick={() => download(`${name}.svg`, toSvg(nodes, edges, flow), 'image/svg+xml')} disabled={!nodes.length}>SVG</button>
          <span id="status" className={`status ${status.state}`} data-state={status.state} data-seq={status.seq ?? 0}>{status.text}</span>
        </header>
        <Palette catalogue={catalogue} onAdd={(t) => addNode(t)} />
        <main className="canvas" onDragOver={(e) => { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; }} onDrop={onDrop}>
          <ReactFlow nodes={nodes} edges={edges} nodeTypes={nodeTypes} onNodesChange={onNodesChange}
            onEdgesChange={onEdgesChange} onConnect={onConnect} deleteKeyCode={['Delete', 'Backspace']}
            minZoom={0.1} maxZoom={2} proOptions={{ hideAttribution: true }}>
            <Background />
            <Controls />
            <MiniMap pannable zoomable />
          </ReactFlow>
        </main>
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
