// JSON as documents and results need it: numbers keep their spelling (2.0 is
// a Double, 2 an Integer) and objects keep their key order (node ids run in
// document order), so what the page reads it writes back unchanged.

export class JNum {
  constructor(raw) { this.raw = raw; }
  get isInteger() { return !/[.eE]/.test(this.raw); }
  valueOf() { return Number(this.raw); }
}

export class JObj {
  constructor(entries = []) { this.entries = entries; }
  get(key) { const e = this.entries.find(([k]) => k === key); return e ? e[1] : undefined; }
  has(key) { return this.entries.some(([k]) => k === key); }
  keys() { return this.entries.map(([k]) => k); }
  set(key, value) {
    const e = this.entries.find(([k]) => k === key);
    if (e) e[1] = value; else this.entries.push([key, value]);
    return this;
  }
}

export class JsonError extends Error {
  constructor(message, pos) { super(message); this.pos = pos; }
}

export const kMaxDepth = 1000;

export function parse(text) {
  let i = 0;
  const fail = (what) => { throw new JsonError(`${what} at ${where(text, i)}`, i); };
  const ws = () => { while (i < text.length && ' \t\n\r'.includes(text[i])) i++; };
  const expect = (c) => { if (text[i] !== c) fail(`expected '${c}'`); i++; };
  function str() {
    expect('"');
    let out = '';
    for (;;) {
      if (i >= text.length) fail('unterminated string');
      const c = text[i++];
      if (c === '"') return out;
      if (c < ' ') { i--; fail('control character in a string'); }
      if (c !== '\\') { out += c; continue; }
      const e = text[i++];
      const simple = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };
      if (e in simple) out += simple[e];
      else if (e === 'u' && /^[0-9a-fA-F]{4}$/.test(text.slice(i, i + 4))) {
        out += String.fromCharCode(parseInt(text.slice(i, i + 4), 16));
        i += 4;
      } else { i--; fail('bad escape'); }
    }
  }
  function value(depth) {
    if (depth > kMaxDepth) fail(`nesting deeper than ${kMaxDepth} levels`);
    ws();
    const c = text[i];
    if (c === '{') {
      i++; ws();
      const obj = new JObj();
      if (text[i] === '}') { i++; return obj; }
      for (;;) {
        ws();
        const at = i;
        const key = str();
        if (obj.has(key)) { i = at; fail(`repeated key "${key}"`); }
        ws(); expect(':');
        obj.entries.push([key, value(depth + 1)]);
        ws();
        if (text[i] === ',') { i++; continue; }
        expect('}');
        return obj;
      }
    }
    if (c === '[') {
      i++; ws();
      const arr = [];
      if (text[i] === ']') { i++; return arr; }
      for (;;) {
        arr.push(value(depth + 1));
        ws();
        if (text[i] === ',') { i++; continue; }
        expect(']');
        return arr;
      }
    }
    if (c === '"') return str();
    const m = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/.exec(text.slice(i, i + 400));
    if (m && m[0]) { i += m[0].length; return new JNum(m[0]); }
    for (const [word, v] of [['true', true], ['false', false], ['null', null]])
      if (text.startsWith(word, i)) { i += word.length; return v; }
    fail(i >= text.length ? 'unexpected end' : `unexpected '${c}'`);
  }
  const v = value(0);
  ws();
  if (i < text.length) fail('text after the value');
  return v;
}

function where(text, pos) {
  const before = text.slice(0, pos);
  const line = before.split('\n').length;
  const column = pos - before.lastIndexOf('\n');
  return `line ${line}, column ${column}`;
}

const quote = (s) => JSON.stringify(s);

// Compact JSON in the repository's style: ", " and ": " between items.
export function stringify(v) {
  if (v === null) return 'null';
  if (v instanceof JNum) return v.raw;
  if (typeof v === 'boolean') return String(v);
  if (typeof v === 'number') return Number.isInteger(v) ? String(v) : JSON.stringify(v);
  if (typeof v === 'string') return quote(v);
  if (Array.isArray(v)) return '[' + v.map(stringify).join(', ') + ']';
  if (v instanceof JObj) return '{' + v.entries.map(([k, x]) => quote(k) + ': ' + stringify(x)).join(', ') + '}';
  throw new Error('not a JSON value');
}

// A document laid out one node per line, as the examples are.
export function stringifyDocument(doc) {
  const lines = ['{'];
  const top = doc.entries;
  top.forEach(([key, value], n) => {
    const comma = n + 1 < top.length ? ',' : '';
    if (key === 'nodes' && value instanceof JObj) {
      lines.push(`  "nodes": {`);
      value.entries.forEach(([id, node], k) =>
        lines.push(`    ${quote(id)}: ${stringify(node)}${k + 1 < value.entries.length ? ',' : ''}`));
      lines.push(`  }${comma}`);
    } else lines.push(`  ${quote(key)}: ${stringify(value)}${comma}`);
  });
  lines.push('}');
  return lines.join('\n') + '\n';
}

export const kTypes = ['Integer', 'Double', 'Boolean', 'String', 'List', 'Object'];

// Why `v` is not a value a port can take, or null: the reader's rules
// (32-bit integers, typed nulls, invalid marks) checked as the user types.
export function valueProblem(v, path = '') {
  const stack = [[v, path]];
  while (stack.length) {
    const [x, at] = stack.pop();
    const here = at ? ` at ${at}` : '';
    if (x instanceof JNum) {
      if (x.isInteger && (Number(x.raw) > 2147483647 || Number(x.raw) < -2147483648))
        return `${x.raw} does not fit in a 32-bit Integer${here} (write ${x.raw}.0 for a Double)`;
      if (!Number.isFinite(Number(x.raw))) return `${x.raw} is too large for a Double${here}`;
    } else if (Array.isArray(x)) {
      x.forEach((item, k) => stack.push([item, `${at}[${k}]`]));
    } else if (x instanceof JObj) {
      const keys = x.keys();
      if (keys.length === 1 && keys[0] === 'null') {
        if (!kTypes.includes(x.get('null'))) return `{"null": TYPE} takes one of ${kTypes.join(', ')}${here}`;
      } else if (keys.length === 1 && keys[0] === 'invalid') {
        stack.push([x.get('invalid'), at]);
      } else if (keys.includes('from') || keys.includes('input')) {
        return `wire ports on the canvas instead of writing {"from"} or {"input"}${here}`;
      } else return `an object is {"null": TYPE} or {"invalid": VALUE}${here}`;
    }
  }
  return null;
}

// The text a literal field holds, or "" for a port left out.
export function checkLiteral(text) {
  if (text.trim() === '') return { ok: true, empty: true };
  try {
    const value = parse(text);
    const problem = valueProblem(value);
    return problem ? { ok: false, error: problem } : { ok: true, value };
  } catch (e) {
    return { ok: false, error: e.message };
  }
}
