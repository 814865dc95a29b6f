// The quick-add box: type to find a node (names rank above descriptions,
// matches highlighted), arrows choose, Enter places it, Escape closes.
import { useEffect, useMemo, useRef, useState } from 'react';
import Fuse from 'fuse.js';

// `text` with the ranges of `indices` in <mark>.
function Marked({ text, indices }) {
  if (!indices?.length) return text;
  const parts = [];
  let at = 0;
  for (const [a, b] of indices) {
    if (a > at) parts.push(text.slice(at, a));
    parts.push(<mark key={a}>{text.slice(a, b + 1)}</mark>);
    at = b + 1;
  }
  parts.push(text.slice(at));
  return parts;
}

// Catalogue entries matching `query`: name matches first, by score, then
// those that match in their description only.
export function rank(entries, query, fuse) {
  if (!query.trim()) return entries.map((item) => ({ item, matches: [] }));
  const found = fuse.search(query.trim());
  const byName = (r) => r.matches.some((m) => m.key === 'name');
  return [...found.filter(byName), ...found.filter((r) => !byName(r))];
}

export function QuickAdd({ catalogue, at, filter, onPlace, onClose }) {
  // Descriptions without their code marks, so that matches fall on what shows.
  const entries = useMemo(() => [...catalogue.values()].filter((n) => !filter || filter(n))
    .map((n) => ({ name: n.name, description: n.description.replaceAll('`', '') }))
    .sort((a, b) => a.name.localeCompare(b.name)), [catalogue, filter]);
  const fuse = useMemo(() => new Fuse(entries, {
    keys: [{ name: 'name', weight: 3 }, { name: 'description', weight: 1 }],
    includeMatches: true, includeScore: true, ignoreLocation: true, threshold: 0.35, minMatchCharLength: 2,
  }), [entries]);
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState(0);
  const input = useRef(null);
  const list = useRef(null);
  const shown = rank(entries, query, fuse).slice(0, 12);
  useEffect(() => { input.current?.focus(); }, []);
  useEffect(() => { list.current?.children[chosen]?.scrollIntoView?.({ block: 'nearest' }); }, [chosen]);
  const onKeyDown = (e) => {
    e.stopPropagation();
    if (e.key === 'ArrowDown') { e.preventDefault(); setChosen((k) => Math.min(k + 1, shown.length - 1)); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); setChosen((k) => Math.max(k - 1, 0)); }
    else if (e.key === 'Enter') { e.preventDefault(); if (shown[chosen]) onPlace(shown[chosen].item.name); }
    else if (e.key === 'Escape') { e.preventDefault(); onClose(); }
  };
  return (
    <div className="quick-add" style={{ left: at.x, top: at.y }} ref={(el) => {
      // Kept inside the canvas, wherever the pointer is.
      if (!el?.parentElement) return;
      const room = el.parentElement.getBoundingClientRect();
      el.style.left = `${Math.max(4, Math.min(at.x, room.width - el.offsetWidth - 4))}px`;
      el.style.top = `${Math.max(4, Math.min(at.y, room.height - 360))}px`;
    }} onMouseDown={(e) => e.stopPropagation()}>
      <input ref={input} id="quick-add-search" value={query} spellCheck={false} placeholder="Add a node…"
        onChange={(e) => { setQuery(e.target.value); setChosen(0); }} onKeyDown={onKeyDown} onBlur={onClose} />
      <div className="quick-list" ref={list}>
        {shown.map((r, k) => {
          const m = (key) => r.matches.find((x) => x.key === key)?.indices;
          return (
            <div key={r.item.name} className={`quick-item${k === chosen ? ' chosen' : ''}`} data-node={r.item.name}
              onMouseDown={(e) => { e.preventDefault(); onPlace(r.item.name); }} onMouseEnter={() => setChosen(k)}>
              <span className="template"><Marked text={r.item.name} indices={m('name')} /></span>
              <span className="description"><Marked text={r.item.description} indices={m('description')} /></span>
            </div>
          );
        })}
        {!shown.length && <div className="quick-none">No node matches</div>}
      </div>
    </div>
  );
}
