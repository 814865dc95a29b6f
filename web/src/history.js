// The graph's history: a snapshot of the nodes and wires before each change,
// at most kSteps of them. A burst of changes with one key (typing in one
// field) makes one step.
import { useCallback, useRef, useState } from 'react';

export const kSteps = 200;
const kBurstMs = 1000;

const snapshot = ({ nodes, edges }) => ({
  nodes: nodes.map(({ id, type, position, data }) => ({ id, type, position, data })),
  edges: edges.map(({ id, source, sourceHandle, target, targetHandle }) => ({ id, source, sourceHandle, target, targetHandle })),
});

export function useHistory(current, restore) {
  const past = useRef([]), future = useRef([]), last = useRef({ key: null, at: 0 });
  // Counts changes, undone ones too: the page compares it with the count at the last Save.
  const version = useRef(0);
  const [, bump] = useState(0);
  const record = useCallback((key = null) => {
    const now = Date.now();
    if (key !== null && last.current.key === key && now - last.current.at < kBurstMs) {
      last.current.at = now;
      return;
    }
    last.current = { key, at: now };
    version.current++;
    past.current.push(snapshot(current.current));
    if (past.current.length > kSteps) past.current.shift();
    future.current = [];
    bump((k) => k + 1);
  }, [current]);
  const step = useCallback((from, to) => {
    if (!from.current.length) return;
    to.current.push(snapshot(current.current));
    restore(from.current.pop());
    version.current++;
    last.current = { key: null, at: 0 };
    bump((k) => k + 1);
  }, [current, restore]);
  return {
    record,
    undo: useCallback(() => step(past, future), [step]),
    redo: useCallback(() => step(future, past), [step]),
    version,
    canUndo: past.current.length > 0,
    canRedo: future.current.length > 0,
  };
}
