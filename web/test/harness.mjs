// Starts `ordwyn serve` on a free loopback port and a headless Chromium
// (Debian's, found on PATH or in ORDWYN_CHROMIUM) for the browser tests.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export const command = process.env.ORDWYN_COMMAND;
export const shotsDir = process.env.ORDWYN_SCREENSHOTS || join(tmpdir(), 'ordwyn-playground-shots');
if (!command) throw new Error('ORDWYN_COMMAND must name the ordwyn command to test');

export function findChromium() {
  if (process.env.ORDWYN_CHROMIUM) return process.env.ORDWYN_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('which', [name], { encoding: 'utf8' }).trim(); } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (tools/setup installs Debian\'s chromium; or set ORDWYN_CHROMIUM)');
}

// The server, with its URL once it has printed it.
export async function startServer(args = []) {
  const child = spawn(command, ['serve', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`ordwyn serve printed no address: ${output}`)), 10000);
    const read = (chunk) => {
      output += chunk;
      const m = /(http:\/\/127\.0\.0\.1:\d+\/)/.exec(output);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`ordwyn serve exited with ${code}: ${output}`)); });
  });
  child.removeAllListeners('exit');
  return {
    url,
    // Resolves to the exit status; a server that has not stopped 10 s after
    // SIGTERM is killed, and resolves to 'killed'.
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve(child.exitCode);
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      child.on('exit', (code, signal) => { clearTimeout(timer); resolve(signal === 'SIGKILL' ? 'killed' : code); });
      child.kill('SIGTERM');
    }),
  };
}

export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'ordwyn-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--window-size=1600,1000'];
  // Chromium's sandbox cannot start as root; as any other user it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(), headless: true, args, userDataDir: profile,
    defaultViewport: { width: 1600, height: 1000 }, protocolTimeout: 60000,
  });
  rmSync(shotsDir, { recursive: true, force: true });
  mkdirSync(shotsDir, { recursive: true });
  return {
    browser,
    close: async () => { await browser.close(); rmSync(profile, { recursive: true, force: true }); },
  };
}
