// Apache (mod_cgi) and nginx with fcgiwrap, each started on a loopback port
// with its own configuration, pid and log files in a directory of the test,
// serving a fresh copy of the demo site with mivot as CGI program. When the
// tests run as root the servers' CGI processes run as www-data, as on a
// Debian server, so the site copy is handed to that user.
import { spawn, execFileSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, unlinkSync,
  writeFileSync,
} from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { mivotBinary, repoDir, serversDir, smtpPort } from './site.mjs';

const asRoot = process.getuid() === 0;
const webUser = 'www-data';

// Copies demo/www and demo/cgi-bin into `dir` as the demo command does and
// returns the site description the journeys take.
export function prepareSite(dir, server, port) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true, mode: 0o755 });
  chmodSync(dir, 0o755);
  const www = join(dir, 'www');
  const cgiBin = join(dir, 'cgi-bin');
  cpSync(join(repoDir, 'demo', 'www'), www, { recursive: true });
  cpSync(join(repoDir, 'demo', 'cgi-bin'), cgiBin, { recursive: true });
  const ini = readFileSync(join(cgiBin, 'mivot.ini.in'), 'latin1')
    .replaceAll('@WWWROOT@', `${www}/`)
    .replaceAll('@RUN@', dir)
    .replaceAll('@SMTPPORT@', smtpPort());
  unlinkSync(join(cgiBin, 'mivot.ini.in'));
  writeFileSync(join(cgiBin, 'mivot.ini'), ini, 'latin1');
  copyFileSync(mivotBinary(), join(cgiBin, 'mivot'));
  chmodSync(join(cgiBin, 'mivot'), 0o755);
  mkdirSync(join(dir, 'mail', 'new'), { recursive: true });
  if (asRoot) execFileSync('chown', ['-R', `${webUser}:${webUser}`, www, cgiBin]);
  return { server, base: `http://127.0.0.1:${port}`, www, cgiBin, mail: join(dir, 'mail') };
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port }, () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// One started process with a pid file (for tests/e2e/run.sh to clean up
// after a crash) and its output in `log`.
async function startProcess(name, dir, command, args, log, options = {}) {
  const out = openSync(log, 'a');
  // A group of its own: Apache signals its whole process group on shutdown.
  const child = spawn(command, args, { stdio: ['ignore', out, out], cwd: dir, detached: true, ...options });
  let exited = false;
  child.on('exit', () => { exited = true; });
  const pidFile = join(serversDir(), `${name}.pid`);
  writeFileSync(pidFile, String(child.pid));
  return {
    child,
    get exited() { return exited; },
    async stop() {
      // The whole group: fcgiwrap's and the servers' worker processes too.
      const signal = (sig) => { try { process.kill(-child.pid, sig); } catch { /* gone */ } };
      if (!exited) {
        signal('SIGTERM');
        for (let i = 0; i < 50 && !exited; i++) await sleep(100);
      }
      signal('SIGKILL');
      rmSync(pidFile, { force: true });
    },
  };
}

async function waitForPort(proc, port, log, name) {
  for (let i = 0; i < 100; i++) {
    if (await portOpen(port)) return;
    if (proc.exited) break;
    await sleep(100);
  }
  const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
  await proc.stop();
  throw new Error(`${name} did not start on port ${port}:\n${text}`);
}

// Apache 2.4 with the prefork MPM and mod_cgi, in the foreground.
export async function startApache(dir, port) {
  const site = prepareSite(join(dir, 'site'), 'Apache', port);
  const conf = join(dir, 'apache');
  mkdirSync(conf, { recursive: true });
  const modules = ['mpm_prefork', 'authz_core', 'mime', 'alias', 'cgi', 'dir']
    .map((m) => `LoadModule ${m}_module /usr/lib/apache2/modules/mod_${m}.so`).join('\n');
  writeFileSync(join(conf, 'httpd.conf'), `${modules}
ServerRoot "${conf}"
DefaultRuntimeDir "${conf}"
PidFile "${conf}/httpd.pid"
ErrorLog "${conf}/error.log"
LogLevel warn
Listen 127.0.0.1:${port}
ServerName 127.0.0.1
${asRoot ? `User ${webUser}\nGroup ${webUser}` : ''}
TypesConfig /etc/mime.types
DocumentRoot "${site.www}"
DirectoryIndex index.html
<Directory />
  Require all denied
</Directory>
<Directory "${site.www}">
  Require all granted
</Directory>
# Only the program is reachable; mod_cgi starts it in its own directory.
ScriptAlias /cgi-bin/mivot "${site.cgiBin}/mivot"
<Directory "${site.cgiBin}">
  Require all granted
</Directory>
`);
  const log = join(conf, 'output.log');
  const proc = await startProcess('apache', dir, '/usr/sbin/apache2',
    ['-f', join(conf, 'httpd.conf'), '-DFOREGROUND'], log);
  await waitForPort(proc, port, join(conf, 'error.log'), 'apache2');
  return { site, stop: () => proc.stop() };
}

// nginx passing /cgi-bin/mivot to fcgiwrap over a unix socket.
export async function startNginx(dir, port) {
  const site = prepareSite(join(dir, 'site'), 'nginx', port);
  const conf = join(dir, 'nginx');
  mkdirSync(join(conf, 'temp'), { recursive: true });
  const sock = join(conf, 'fcgiwrap.sock');
  if (asRoot) execFileSync('chown', [`${webUser}:${webUser}`, conf]);
  writeFileSync(join(conf, 'nginx.conf'), `daemon off;
${asRoot ? `user ${webUser};` : ''}
worker_processes 1;
pid ${conf}/nginx.pid;
error_log ${conf}/error.log warn;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  client_body_temp_path ${conf}/temp/body;
  fastcgi_temp_path ${conf}/temp/fastcgi;
  proxy_temp_path ${conf}/temp/proxy;
  uwsgi_temp_path ${conf}/temp/uwsgi;
  scgi_temp_path ${conf}/temp/scgi;
  client_max_body_size 20m;
  server {
    listen 127.0.0.1:${port};
    root ${site.www};
    index index.html;
    location = /cgi-bin/mivot {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME ${site.cgiBin}/mivot;
      fastcgi_pass unix:${sock};
    }
  }
}
`);
  const fcgiLog = join(conf, 'fcgiwrap.log');
  const fcgiArgs = ['-s', `unix:${sock}`, '-c', '2'];
  const fcgi = asRoot
    ? await startProcess('fcgiwrap', dir, '/usr/bin/setpriv',
      [`--reuid=${webUser}`, `--regid=${webUser}`, '--init-groups', '/usr/sbin/fcgiwrap', ...fcgiArgs], fcgiLog)
    : await startProcess('fcgiwrap', dir, '/usr/sbin/fcgiwrap', fcgiArgs, fcgiLog);
  for (let i = 0; i < 100 && !existsSync(sock) && !fcgi.exited; i++) await sleep(100);
  if (!existsSync(sock)) {
    await fcgi.stop();
    throw new Error(`fcgiwrap did not create ${sock}:\n${readFileSync(fcgiLog, 'utf8')}`);
  }
  const log = join(conf, 'output.log');
  let nginx;
  try {
    nginx = await startProcess('nginx', dir, '/usr/sbin/nginx',
      ['-p', `${conf}/`, '-c', join(conf, 'nginx.conf'), '-e', join(conf, 'error.log')], log);
    await waitForPort(nginx, port, join(conf, 'error.log'), 'nginx');
  } catch (err) {
    await fcgi.stop();
    throw err;
  }
  return {
    site,
    async stop() {
      await nginx.stop();
      await fcgi.stop();
    },
  };
}
