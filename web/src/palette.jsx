// The nodes of the catalogue, grouped as the node reference groups them,
// searchable by name and description; drag one onto the canvas or press +.
import { useState } from 'react';

/* global __NODE_GROUPS__ */
const kGroups = __NODE_GROUPS__;

// `code` spans of a description as <code>.
const Description = ({ text }) => text.split('`').map((part, k) => (k % 2 ? <code key={k}>{part}</code> : part));

const portText = (p, how) => `${p.name}: ${p.type}${p[how] === 'item' ? ' (per item)' : ''}`;

export function Palette({ catalogue, onAdd }) {
  const [query, setQuery] = useState('');
  const q = query.trim().toLowerCase();
  const matches = (n) => !q || n.name.toLowerCase().includes(q) || n.description.toLowerCase().includes(q);
  const grouped = new Set(kGroups.flatMap((g) => g.nodes));
  const groups = [...kGroups, { title: 'Other nodes', nodes: [...catalogue.keys()].filter((n) => !grouped.has(n)) }];
  return (
    <aside className="palette">
      <input id="palette-search" type="search" placeholder={`Search ${catalogue.size} nodes`} value={query}
        onChange={(e) => setQuery(e.target.value)} />
      {groups.map((g) => {
        const nodes = g.nodes.map((name) => catalogue.get(name)).filter((n) => n && matches(n));
        if (!nodes.length) return null;
        return (
          <section key={g.title}>
            <h3>{g.title}</h3>
            {nodes.map((n) => (
              <div key={n.name} className="palette-node" draggable data-node={n.name}
                onDragStart={(e) => { e.dataTransfer.setData('application/x-ordwyn-node', n.name); e.dataTransfer.effectAllowed = 'copy'; }}>
                <div className="palette-head">
                  <span className="template">{n.name}</span>
                  <span className="execution">{n.execution === 'singular' ? 'per item' : 'whole lists'}</span>
                  <button className="add" title={`Add ${n.name} to the canvas`} onClick={() => onAdd(n.name)}>+</button>
                </div>
                <div className="description"><Description text={n.description} /></div>
                <div className="ports">
                  in: {n.inputPorts.map((p) => portText(p, 'takes')).join(', ')}
                  {n.families.map((f) => ` + ${f.prefix ? f.prefix + '…' : 'any port'}`).join('')}
                  <br />out: {n.outputPorts.map((p) => portText(p, 'gives')).join(', ')}
                </div>
              </div>
            ))}
          </section>
        );
      })}
    </aside>
  );
}
