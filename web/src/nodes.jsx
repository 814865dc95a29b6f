// The two kinds of node on the canvas: an operation (a template of the
// catalogue) and a named graph input.
import { createContext, useContext, useEffect, useState } from 'react';
import { Handle, Position, useUpdateNodeInternals } from '@xyflow/react';
import { checkLiteral } from './json.js';
import { ValueTree } from './tree.jsx';
import { Tip } from './tooltip.jsx';
import { idProblem } from './doc.js';

export const Playground = createContext(null);

function Badges({ messages }) {
  return messages.map((m, k) => (
    <Tip key={k} className={`badge ${m.severity}`} data-severity={m.severity} text={m.text}>
      {m.severity === 'error' ? '!' : '⚠'}
    </Tip>
  ));
}

// The messages' text itself, on the node or under its port.
function MessageLines({ messages, className }) {
  return messages.map((m, k) => (
    <div key={k} className={`${className} ${m.severity}`} data-severity={m.severity}>{m.text}</div>
  ));
}

// A node's id; a double-click edits it, Enter or leaving the field renames.
function NodeId({ id }) {
  const { nodes, rename } = useContext(Playground);
  const [editing, setEditing] = useState(null);
  if (editing === null) {
    return <Tip className="id" text="Double-click to rename" onDoubleClick={(e) => { e.stopPropagation(); setEditing(id); }}>{id}</Tip>;
  }
  const problem = editing === id ? null : idProblem(editing, nodes, id);
  const done = (keep) => {
    if (keep && !problem && editing !== id) rename(id, editing);
    setEditing(null);
  };
  return (
    <span className="rename">
      <input className={`nodrag id-field${problem ? ' wrong' : ''}`} autoFocus value={editing} spellCheck={false}
        onChange={(e) => setEditing(e.target.value)} onBlur={() => done(true)} onDoubleClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => { e.stopPropagation(); if (e.key === 'Enter') done(true); if (e.key === 'Escape') done(false); }} />
      {problem && <span className="field-error id-error">{problem}</span>}
    </span>
  );
}

function Literal({ id, port, text }) {
  const { setLiteral, traceView } = useContext(Playground);
  const check = checkLiteral(text ?? '');
  const typed = traceView?.origin.startsWith(`${id}.inputs.${port}[`) ? traceView.origin.slice(`${id}.inputs.`.length) : null;
  return (
    <div className={`literal${typed ? ' traced-literal' : ''}`}>
      {typed && <div className="typed-here">typed here: {typed}</div>}
      <textarea className={`nodrag nowheel${check.ok ? '' : ' wrong'}`} rows={1} spellCheck={false}
        placeholder="not connected" value={text ?? ''} data-port={port}
        onChange={(e) => setLiteral(id, port, e.target.value)} />
      {!check.ok && <div className="field-error">{check.error}</div>}
    </div>
  );
}

function Output({ id, port, output }) {
  const [open, setOpen] = useState(true);
  const { pickItem, traceView } = useContext(Playground);
  return (
    <div className="output" data-output={port.name}>
      <div className="port-row out">
        <button className="toggle" onClick={() => setOpen(!open)}>{output ? (open ? '▾' : '▸') : ''}</button>
        <span className="count">{output ? `${output.values.length} ${output.values.length === 1 ? 'value' : 'values'}` : 'not added'}</span>
        <span className="port-name">{port.name}</span>
        <span className="port-type">{port.type}{port.gives === 'item' ? ' · per item' : ''}</span>
        <Handle type="source" position={Position.Right} id={port.name} />
      </div>
      {output && <div className={open ? '' : 'hidden'}>
        <ValueTree values={output.values} place={`${id}.${port.name}`} onPick={pickItem} traced={traceView?.places} />
      </div>}
    </div>
  );
}

export function OpNode({ id, data, selected }) {
  const { catalogue, results, marks, edges, addPort, removePort, failure, stale } = useContext(Playground);
  const updateNodeInternals = useUpdateNodeInternals();
  const node = catalogue.get(data.template);
  const result = results[id];
  const messages = result?.messages ?? [];
  const upstream = result?.upstreamErrors ?? marks[id];
  const ports = [
    ...node.inputPorts,
    ...data.extraPorts.map((name) => {
      const family = node.families.find((f) => f.prefix !== '' && name.startsWith(f.prefix)) ?? node.families[0];
      return { name, type: family?.type ?? 'List', takes: family?.takes ?? 'list', added: true };
    }),
  ];
  useEffect(() => updateNodeInternals(id), [id, ports.length, result, updateNodeInternals]);
  const hasError = messages.some((m) => m.severity === 'error');
  const failed = failure?.node === id;
  const isStale = stale || (failure && !failed);
  return (
    <div className={`op-node${selected ? ' selected' : ''}${hasError ? ' has-error' : ''}${upstream?.length ? ' downstream' : ''}` +
      `${failed ? ' failed' : ''}${isStale ? ' stale' : ''}`} data-id={id} data-template={data.template}>
      <div className="head">
        <Tip className="template" text={node.description}>{data.template}</Tip>
        <NodeId id={id} />
        {isStale && <span className="stale-tag">stale</span>}
        <span className="node-badges"><Badges messages={messages.filter((m) => m.port === null)} /></span>
      </div>
      {failed && <div className="failure">Stopped here: {failure.text}</div>}
      <MessageLines messages={messages.filter((m) => m.port === null)} className="node-message" />
      {upstream?.length > 0 && (
        <div className="upstream" title="This node's inputs come from a node that reported an error">
          after an error in {upstream.join(', ')}
        </div>
      )}
      {ports.map((p) => {
        const wired = edges.some((e) => e.target === id && e.targetHandle === p.name);
        return (
          <div key={p.name} className="input" data-input={p.name}>
            <div className="port-row in">
              <Handle type="target" position={Position.Left} id={p.name} />
              <span className="port-name">{p.name}</span>
              <span className="port-type">{p.type} · {p.takes === 'item' ? 'per item' : 'whole list'}</span>
              <span className="port-badges"><Badges messages={messages.filter((m) => m.port === p.name)} /></span>
              {p.added && <button className="remove nodrag" title="Remove this port" onClick={() => removePort(id, p.name)}>×</button>}
            </div>
            <MessageLines messages={messages.filter((m) => m.port === p.name)} className="port-message" />
            {wired ? <div className="wired">wired</div> : <Literal id={id} port={p.name} text={data.literals[p.name]} />}
          </div>
        );
      })}
      {node.families.map((f) => (
        <button key={f.prefix} className="add-port nodrag" onClick={() => addPort(id, f.prefix)}>
          + port {f.prefix === '' ? '(any name)' : f.prefix + '…'}
        </button>
      ))}
      <div className="outputs">
        {node.outputPorts.map((p) => (
          <Output key={p.name} id={id} port={p} output={result?.outputs.find((o) => o.port === p.name)} />
        ))}
      </div>
    </div>
  );
}

// Why an input node's name cannot be used, or null.
export function inputNameProblem(node, nodes) {
  if (node.data.name === '') return 'name the input';
  if (nodes.some((n) => n !== node && n.type === 'graphInput' && n.data.name === node.data.name)) return 'another input has this name';
  return null;
}

export function InputNode({ id, data, selected }) {
  const { setInputData, nodes, traceView } = useContext(Playground);
  const given = traceView?.origin.startsWith(`inputs.${data.name}[`) ? traceView.origin.slice('inputs.'.length) : null;
  const nameProblem = inputNameProblem(nodes.find((n) => n.id === id) ?? { data }, nodes);
  const check = data.required ? { ok: true } : checkLiteral(data.text);
  const empty = !data.required && data.text.trim() === '';
  return (
    <div className={`input-node${selected ? ' selected' : ''}${given ? ' traced-input' : ''}`} data-id={id}>
      {given && <div className="typed-here">given here: {given}</div>}
      <div className="head"><span className="template">input</span>
        <input className="nodrag name" value={data.name} spellCheck={false}
          onChange={(e) => setInputData(id, { name: e.target.value })} />
      </div>
      {nameProblem && <div className="field-error name-error">{nameProblem}</div>}
      <label className="required nodrag">
        <input type="checkbox" checked={data.required} onChange={(e) => setInputData(id, { required: e.target.checked })} />
        no default
      </label>
      {!data.required && (
        <div className="literal">
          <textarea className={`nodrag nowheel${check.ok && !empty ? '' : ' wrong'}`} rows={1} spellCheck={false}
            placeholder="default values" value={data.text} onChange={(e) => setInputData(id, { text: e.target.value })} />
          {!check.ok && <div className="field-error">{check.error}</div>}
          {empty && <div className="field-error">give default values, or tick "no default"</div>}
        </div>
      )}
      <div className="port-row out"><span className="port-name">value</span><Handle type="source" position={Position.Right} id="value" /></div>
    </div>
  );
}
