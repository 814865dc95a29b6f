// A wire with a label of what it carries: its value count, and its nesting
// depth where that is more than 1; hovering it shows its first items.
import { useContext } from 'react';
import { BaseEdge, EdgeLabelRenderer, getBezierPath } from '@xyflow/react';
import { Playground } from './nodes.jsx';
import { depthOf } from './doc.js';
import { stringify } from './json.js';

const kFirst = 5;
const short = (s) => (s.length > 60 ? s.slice(0, 59) + "…" : s);

export function Wire({ id, source, sourceHandleId, sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition, selected }) {
  const { wireValues, hoveredEdge, setHoveredEdge, cycle } = useContext(Playground);
  const [path, labelX, labelY] = getBezierPath({ sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition });
  const values = wireValues(source, sourceHandleId);
  const inCycle = cycle?.edges.includes(id);
  const depth = values ? depthOf(values) : 0;
  return (
    <>
      <BaseEdge id={id} path={path} interactionWidth={16}
        className={`${inCycle ? 'cycle' : ''}${selected ? ' chosen' : ''}`} />
      {values && (
        <EdgeLabelRenderer>
          <div className={`wire-label${hoveredEdge === id ? ' hovered' : ''}`} data-edge={id}
            onMouseEnter={() => setHoveredEdge(id)} onMouseLeave={() => setHoveredEdge(null)}
            style={{ transform: `translate(-50%, -50%) translate(${labelX}px, ${labelY}px)` }}>
            {values.length}{depth > 1 ? ` · depth ${depth}` : ''}
            {hoveredEdge === id && (
              <div className="wire-items">
                {values.slice(0, kFirst).map((v, k) => <div key={k}>[{k}] {short(stringify(v))}</div>)}
                {values.length > kFirst && <div className="more">… {values.length - kFirst} more</div>}
                {!values.length && <div className="more">no values</div>}
              </div>
            )}
          </div>
        </EdgeLabelRenderer>
      )}
    </>
  );
}
