// What the page's browser tests share: a real chartd on loopback (the program the build made),
// Debian's Chromium driven by Playwright, and ways to read a picture back.
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const chartdProgram = process.env.CHARTD_PROGRAM;
const chromiumProgram = process.env.CHROMIUM ?? '/usr/bin/chromium';

// Starts chartd on a free loopback port with `options`; resolves once it listens.
export async function startChartd(options = []) {
  if (!chartdProgram)
    throw new Error('CHARTD_PROGRAM names no chartd to test');
  const child = spawn(chartdProgram, ['--listen', '127.0.0.1:0', ...options], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('chartd printed no listening line in time')), 15000);
    child.once('exit', (code) => reject(new Error(`chartd exited with ${code} before it listened`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /listening on (http:\/\/\S+)$/.exec(line);
      match ? resolve(match[1]) : reject(new Error(`unexpected first line from chartd: ${line}`));
    });
  });
  return {
    url,
    async stop() {
      if (child.exitCode !== null)
        return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// Chromium without a window, network features that would reach outside turned off.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumProgram,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
}

// The texts of the codes chartd reads in `picture` (bytes of a PNG, GIF or JPEG).
export async function readCodes(chartdUrl, picture, name = 'picture') {
  const form = new FormData();
  form.append('file', new Blob([picture]), name);
  const response = await fetch(`${chartdUrl}/v1/read-qr-code/`, { method: 'POST', body: form });
  if (response.status !== 200)
    throw new Error(`reading ${name}: ${response.status} ${await response.text()}`);
  const answer = await response.json();
  return answer[0].symbol.filter((symbol) => symbol.data !== null).map((symbol) => symbol.data);
}

// A picture in any of chartd's formats as a PNG that chartd's reader takes: SVG through librsvg,
// EPS through Ghostscript, the rest as they are.
export function asReadablePicture(bytes, format) {
  if (format !== 'svg' && format !== 'eps')
    return bytes;
  const dir = mkdtempSync(join(tmpdir(), 'chartd-page-'));
  try {
    const input = join(dir, `in.${format}`);
    const output = join(dir, 'out.png');
    writeFileSync(input, bytes);
    if (format === 'svg')
      execFileSync('rsvg-convert', ['-f', 'png', '-o', output, input]);
    else
      execFileSync('gs', ['-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-dEPSCrop', '-sDEVICE=pnggray', '-r144',
        `-sOutputFile=${output}`, input]);
    return readFileSync(output);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
