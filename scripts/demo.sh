#!/usr/bin/env bash
# Serves the demo site: installs what is missing, builds mivot, lays out a
# fresh run directory (demo/run) from demo/www and demo/cgi-bin, and starts
# lighttpd with mivot as a CGI program plus a local SMTP server that stores
# every message it receives in a Maildir.
#
#   scripts/demo.sh               serve until Ctrl-C
#   scripts/demo.sh --background  start, write pid files, return
#   scripts/demo.sh --stop        stop a demo started with --background
#
# Settings (environment): MIVOT_DEMO_PORT (8080), MIVOT_SMTP_PORT (2525),
# MIVOT_DEMO_RUN (demo/run), MIVOT_BUILD_DIR (build), MIVOT_DEMO_BINARY (an
# already built mivot: skips installing and building).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

mode=foreground
case "${1:-}" in
  "") ;;
  --background) mode=background ;;
  --stop) mode=stop ;;
  *) echo "usage: $0 [--background | --stop]" >&2; exit 2 ;;
esac

port=${MIVOT_DEMO_PORT:-8080}
smtp_port=${MIVOT_SMTP_PORT:-2525}
build_dir=${MIVOT_BUILD_DIR:-build}
run=${MIVOT_DEMO_RUN:-demo/run}
mkdir -p "$(dirname "$run")"
run=$(cd "$(dirname "$run")" && pwd)/$(basename "$run")
marker="$run/.mivot-demo-run"

# Stops the processes whose pid files are in the run directory, but only when
# the pid still belongs to a process started for this run directory.
stop_demo() {
  local name pidfile pid i
  for name in lighttpd smtpd; do
    pidfile="$run/$name.pid"
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF "$run/"; then
      kill "$pid" 2>/dev/null || true
      for i in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}

port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Waits (at most 10 s) until the process listens on the port.
wait_for_port() {
  local name=$1 pid=$2 port=$3 log=$4 i
  for i in $(seq 100); do
    port_open "$port" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$name did not start; its log ($log):" >&2
      cat "$log" >&2 || true
      return 1
    fi
    sleep 0.1
  done
  echo "$name does not answer on port $port" >&2
  return 1
}

if [ "$mode" = stop ]; then
  stop_demo
  exit 0
fi

if [ -n "${MIVOT_DEMO_BINARY:-}" ]; then
  binary=$MIVOT_DEMO_BINARY
else
  MIVOT_E2E_DEPS=0 scripts/install-deps.sh
  cmake -S . -B "$build_dir" >/dev/null
  cmake --build "$build_dir" -j2
  binary=$build_dir/mivot
fi
[ -x "$binary" ] || { echo "no mivot binary at $binary" >&2; exit 1; }

# An earlier demo on this run directory is stopped and its files replaced:
# the copy always matches the repository, and the repository is never
# touched by what visitors do.
stop_demo
if [ -e "$run" ]; then
  if [ ! -f "$marker" ]; then
    echo "$run exists and is not a demo run directory; not touching it" >&2
    exit 1
  fi
  rm -rf "$run"
fi
for p in "$port" "$smtp_port"; do
  if port_open "$p"; then
    echo "port $p on 127.0.0.1 is already in use" >&2
    exit 1
  fi
done

mkdir -p "$run/logs" "$run/tmp" "$run/mail/tmp" "$run/mail/new" "$run/mail/cur"
touch "$marker"
cp -a demo/www "$run/www"
cp -a demo/cgi-bin "$run/cgi-bin"
rm -f "$run/cgi-bin/mivot.ini.in"
cp "$binary" "$run/cgi-bin/mivot"
substitute() {
  sed -e "s|@WWWROOT@|$run/www/|g" -e "s|@CGIBIN@|$run/cgi-bin|g" -e "s|@RUN@|$run|g" \
      -e "s|@SMTPPORT@|$smtp_port|g" -e "s|@PORT@|$port|g" "$1" >"$2"
}
substitute demo/cgi-bin/mivot.ini.in "$run/cgi-bin/mivot.ini"
substitute demo/lighttpd.conf.in "$run/lighttpd.conf"

# Debian's Python, which has python3-aiosmtpd, whatever python3 is first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

# Started as children of this shell; in background mode they outlive it and
# --stop ends them through the pid files.
lighttpd -D -f "$run/lighttpd.conf" >"$run/logs/lighttpd.log" 2>&1 </dev/null &
echo $! >"$run/lighttpd.pid"
"$python" -m aiosmtpd -n -l "127.0.0.1:$smtp_port" -c aiosmtpd.handlers.Mailbox "$run/mail" \
  >"$run/logs/smtpd.log" 2>&1 </dev/null &
echo $! >"$run/smtpd.pid"

if [ "$mode" = foreground ]; then
  trap 'stop_demo' EXIT
  trap 'echo; echo "stopping the demo"; exit 130' INT TERM
fi
if ! wait_for_port lighttpd "$(cat "$run/lighttpd.pid")" "$port" "$run/logs/lighttpd-error.log" ||
   ! wait_for_port "SMTP server" "$(cat "$run/smtpd.pid")" "$smtp_port" "$run/logs/smtpd.log"; then
  stop_demo
  exit 1
fi

cat <<EOF
mivot demo site: http://127.0.0.1:$port/
  pages and visitor data: $run/www
  mivot working directory: $run/cgi-bin
  mail sent by the forms (SMTP on 127.0.0.1:$smtp_port) is stored in: $run/mail/new
EOF
if [ "$mode" = background ]; then
  echo "stop it with: $0 --stop"
  exit 0
fi
echo "press Ctrl-C to stop"
wait -n || true
echo "a server of the demo stopped; see $run/logs" >&2
exit 1
