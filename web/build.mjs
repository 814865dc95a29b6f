// Bundles the page into one folder of static files: node build.mjs OUTDIR.
// The palette's groups come from the node reference of the README, so the
// page groups nodes as the documentation does.
import * as esbuild from 'esbuild';
import { readFileSync, mkdirSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error('usage: node build.mjs OUTDIR');
  process.exit(2);
}

// [{title, nodes: [NAME...]}] from "## Node reference": each "### " heading
// and the node named first in each row of its tables.
export function nodeGroups(readme) {
  const start = readme.indexOf('\n## Node reference');
  if (start < 0) throw new Error('README.md has no "## Node reference" section');
  const end = readme.indexOf('\n## ', start + 1);
  const groups = [];
  for (const line of readme.slice(start, end < 0 ? undefined : end).split('\n')) {
    const heading = /^### (.+)$/.exec(line);
    if (heading) groups.push({ title: heading[1].trim(), nodes: [] });
    const row = /^\| `([A-Za-z0-9]+)`/.exec(line);
    if (row && groups.length) groups[groups.length - 1].nodes.push(row[1]);
  }
  return groups.filter((g) => g.nodes.length);
}

const groups = nodeGroups(readFileSync(join(here, '..', 'README.md'), 'utf8'));
mkdirSync(out, { recursive: true });
await esbuild.build({
  entryPoints: [join(here, 'src', 'main.jsx')],
  bundle: true,
  minify: true,
  sourcemap: false,
  outdir: out,
  entryNames: 'app',
  jsx: 'automatic',
  target: ['es2020'],
  define: { __NODE_GROUPS__: JSON.stringify(groups), 'process.env.NODE_ENV': '"production"' },
  logLevel: 'warning',
});
copyFileSync(join(here, 'src', 'index.html'), join(out, 'index.html'));
