// The canvas as an SVG picture: a box per node with its name and ports, a
// curve per wire, at the positions and sizes the canvas shows.
const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

export function toSvg(nodes, edges, flow) {
  const boxes = new Map();
  for (const n of nodes) {
    const internal = flow.getInternalNode(n.id);
    const w = n.measured?.width ?? 200, h = n.measured?.height ?? 80;
    boxes.set(n.id, { n, x: n.position.x, y: n.position.y, w, h, handles: internal?.internals.handleBounds ?? {} });
  }
  const handlePoint = (box, kind, id) => {
    const h = (box.handles[kind] || []).find((x) => x.id === id);
    return h ? { x: box.x + h.x + h.width / 2, y: box.y + h.y + h.height / 2 }
      : { x: kind === 'source' ? box.x + box.w : box.x, y: box.y + 20 };
  };
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const b of boxes.values()) {
    minX = Math.min(minX, b.x); minY = Math.min(minY, b.y);
    maxX = Math.max(maxX, b.x + b.w); maxY = Math.max(maxY, b.y + b.h);
  }
  const pad = 20;
  const parts = [];
  for (const e of edges) {
    const s = boxes.get(e.source), t = boxes.get(e.target);
    if (!s || !t) continue;
    const a = handlePoint(s, 'source', e.sourceHandle), b = handlePoint(t, 'target', e.targetHandle);
    const dx = Math.max(40, (b.x - a.x) / 2);
    parts.push(`<path d="M${a.x},${a.y} C${a.x + dx},${a.y} ${b.x - dx},${b.y} ${b.x},${b.y}" fill="none" stroke="#666" stroke-width="1.5"/>`);
  }
  for (const b of boxes.values()) {
    const title = b.n.type === 'graphInput' ? `input ${b.n.data.name}` : `${b.n.data.template}  ${b.n.id}`;
    parts.push(`<rect x="${b.x}" y="${b.y}" width="${b.w}" height="${b.h}" rx="6" fill="#fff" stroke="#444"/>`);
    parts.push(`<text x="${b.x + 8}" y="${b.y + 18}" font-weight="bold">${esc(title)}</text>`);
    for (const kind of ['target', 'source']) {
      for (const h of b.handles[kind] || []) {
        const x = kind === 'target' ? b.x + 10 : b.x + b.w - 10;
        parts.push(`<text x="${x}" y="${b.y + h.y + h.height / 2 + 4}" text-anchor="${kind === 'target' ? 'start' : 'end'}">${esc(h.id)}</text>`);
      }
    }
  }
  const width = maxX - minX + 2 * pad, height = maxY - minY + 2 * pad;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${Math.ceil(width)}" height="${Math.ceil(height)}" ` +
    `viewBox="${minX - pad} ${minY - pad} ${width} ${height}" font-family="sans-serif" font-size="12">\n${parts.join('\n')}\n</svg>\n`;
}
