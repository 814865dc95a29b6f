// A port's values as a collapsible tree: each item with its path, its type
// (a typed null and a value marked invalid say so) and, for a list, its count.
import { useState } from 'react';
import { JNum, JObj, stringify } from './json.js';

export function describe(v) {
  if (v instanceof JObj && v.entries.length === 1 && v.has('invalid')) {
    const inner = describe(v.get('invalid'));
    return { ...inner, type: 'invalid ' + inner.type, invalid: true };
  }
  if (v instanceof JObj && v.entries.length === 1 && typeof v.get('null') === 'string')
    return { type: 'null ' + v.get('null'), nul: true };
  if (v === null) return { type: 'null Object', nul: true };
  if (v instanceof JNum) return { type: v.isInteger ? 'Integer' : 'Double', text: v.raw };
  if (typeof v === 'boolean') return { type: 'Boolean', text: String(v) };
  if (typeof v === 'string') return { type: 'String', text: stringify(v) };
  if (Array.isArray(v)) return { type: 'List', items: v };
  return { type: 'Object', text: stringify(v) };
}

// The rows of `values`, depth first: {depth, path, type, text, count}.
export function treeRows(values, limit = 500) {
  const rows = [];
  const stack = [{ items: values, next: 0, path: '', depth: 0 }];
  let more = 0;
  while (stack.length) {
    const f = stack[stack.length - 1];
    if (f.next === f.items.length) { stack.pop(); continue; }
    const path = `${f.path}[${f.next}]`;
    const d = describe(f.items[f.next++]);
    if (rows.length >= limit) { more++; continue; }
    const row = { depth: f.depth, path, type: d.type, text: d.text, nul: d.nul, invalid: d.invalid };
    if (d.items) row.count = d.items.length;
    rows.push(row);
    if (d.items) stack.push({ items: d.items, next: 0, path, depth: f.depth + 1 });
  }
  return { rows, more };
}

// One line as `ordwyn run --format tree` writes it.
export const rowLine = (r) =>
  `${r.path}  ${r.type}${r.count !== undefined ? ` (${r.count} ${r.count === 1 ? 'item' : 'items'})` : ''}${r.text !== undefined ? '  ' + r.text : ''}`;

// `place`: the port's place ("ID.PORT"); a click on a row asks where its
// value came from (onPick), and rows in `traced` are drawn as the same object.
export function ValueTree({ values, place, onPick, traced }) {
  const { rows, more } = treeRows(values);
  const [closed, setClosed] = useState(() => new Set());
  const hidden = (path) => [...closed].some((p) => path !== p && path.startsWith(p));
  const toggle = (path) => setClosed((s) => {
    const next = new Set(s);
    next.has(path) ? next.delete(path) : next.add(path);
    return next;
  });
  return (
    <div className="tree nodrag nowheel">
      {rows.map((r) => (
        <div key={r.path} className={`row${hidden(r.path) ? ' hidden' : ''}${r.nul ? ' nul' : ''}${r.invalid ? ' invalid' : ''}` +
          `${traced?.has(place + r.path) ? ' traced' : ''}`}
          style={{ paddingLeft: 4 + 12 * r.depth }} data-line={rowLine(r)} data-place={place + r.path}
          onClick={onPick ? (e) => { if (!e.target.closest('button')) onPick(place + r.path); } : undefined}>
          {r.count !== undefined
            ? <button className="toggle" onClick={() => toggle(r.path)}>{closed.has(r.path) ? '▸' : '▾'}</button>
            : <span className="toggle" />}
          <span className="path">{r.path}</span>
          <span className="type">{r.type}{r.count !== undefined && <span className="count"> ({r.count})</span>}</span>
          {r.text !== undefined && <span className="value">{r.text}</span>}
        </div>
      ))}
      {more > 0 && <div className="row more">… {more} more</div>}
    </div>
  );
}
