// Where the tests find the demo site that tests/e2e/run.sh started, and the
// repository's files they copy for the other web servers.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoDir = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: start the tests with tests/e2e/run.sh`);
  return value;
}

export const artifactsDir = process.env.E2E_ARTIFACTS || join(repoDir, 'build', 'e2e-artifacts');

// The demo served by lighttpd: its URL and the run directory behind it.
export function demoSite() {
  const run = required('E2E_RUN_DIR');
  return {
    server: 'lighttpd',
    base: required('E2E_BASE_URL'),
    www: join(run, 'www'),
    cgiBin: join(run, 'cgi-bin'),
    mail: join(run, 'mail'),
  };
}

export function mivotBinary() {
  return required('MIVOT_BINARY');
}

// A directory of this run, readable by the web servers' user, for their
// configurations, sites and pid files.
export function serversDir() {
  return required('E2E_SERVERS_DIR');
}

export function smtpPort() {
  return required('E2E_SMTP_PORT');
}

// Messages in a Maildir's "new" folder, each as { file, text }.
export function mailIn(maildir) {
  const dir = join(maildir, 'new');
  if (!existsSync(dir)) return [];
  return readdirSync(dir).sort().map((f) => ({ file: f, text: readFileSync(join(dir, f), 'latin1') }));
}

// Polls `probe` until it returns a truthy value or `ms` pass.
export async function eventually(probe, ms = 5000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
