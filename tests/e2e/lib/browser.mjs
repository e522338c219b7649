// Debian's Chromium driven by playwright-core, one fresh profile per test
// file, and journeys that leave a screenshot behind when they fail.
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { artifactsDir } from './site.mjs';

const chromiumArgs = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Starts headless Chromium with a new user-data-dir; close() removes it.
export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'mivot-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
    acceptDownloads: true,
    timeout: 30_000,
  });
  context.setDefaultTimeout(10_000);
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Runs `steps(page)` in a new tab; on failure saves a full-page screenshot
// named after the journey into the artifacts directory, then fails.
export async function withPage(browser, name, steps) {
  const page = await browser.context.newPage();
  try {
    await steps(page);
  } catch (err) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name.replace(/[^A-Za-z0-9_-]+/g, '_')}.png`);
    await page.screenshot({ path: file, fullPage: true }).catch(() => {});
    err.message += `\n(screenshot: ${file}; page: ${page.url()})`;
    throw err;
  } finally {
    await page.close().catch(() => {});
  }
}
