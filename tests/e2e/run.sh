#!/usr/bin/env bash
# End-to-end tests: starts the demo (lighttpd + SMTP server) on its own ports
# and run directory, then runs the browser journeys against it and the smoke
# tests through Apache and nginx+fcgiwrap. Everything started here is
# stopped on exit. Screenshots of failed journeys go to build/e2e-artifacts.
#
# Settings (environment): MIVOT_BUILD_DIR (build), MIVOT_BINARY (the
# mivot to test; default <build dir>/mivot), E2E_PORT (18080),
# E2E_SMTP_PORT (12525), E2E_APACHE_PORT (18081), E2E_NGINX_PORT (18082).
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)

build_dir=${MIVOT_BUILD_DIR:-build}
binary=${MIVOT_BINARY:-"$repo/$build_dir/mivot"}
[ -x "$binary" ] || { echo "build $binary first (cmake --build $build_dir)" >&2; exit 1; }

export E2E_ARTIFACTS="$repo/$build_dir/e2e-artifacts"
export E2E_RUN_DIR="$repo/$build_dir/e2e-run"
# Apache and nginx serve their copies of the site from here as www-data, so
# it lies outside the checkout, which may be in a directory they cannot enter.
export E2E_SERVERS_DIR=$(mktemp -d /tmp/mivot-e2e-servers.XXXXXX)
chmod 755 "$E2E_SERVERS_DIR"
export E2E_PORT=${E2E_PORT:-18080}
export E2E_SMTP_PORT=${E2E_SMTP_PORT:-12525}
export E2E_APACHE_PORT=${E2E_APACHE_PORT:-18081}
export E2E_NGINX_PORT=${E2E_NGINX_PORT:-18082}
export E2E_BASE_URL="http://127.0.0.1:$E2E_PORT"
export MIVOT_BINARY="$binary"
rm -rf "$E2E_ARTIFACTS"
mkdir -p "$E2E_ARTIFACTS"

if [ ! -d tests/e2e/node_modules/playwright-core ]; then
  (cd tests/e2e && npm ci --no-audit --no-fund --silent)
fi

demo_env=(MIVOT_DEMO_PORT="$E2E_PORT" MIVOT_SMTP_PORT="$E2E_SMTP_PORT"
          MIVOT_DEMO_RUN="$E2E_RUN_DIR" MIVOT_DEMO_BINARY="$binary")

# Stops the demo, and any web server a test file could not stop itself
# (each writes "<pid>" into E2E_SERVERS_DIR/*.pid while it runs).
cleanup() {
  env "${demo_env[@]}" scripts/demo.sh --stop || true
  local f pid
  for f in "$E2E_SERVERS_DIR"/*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f" 2>/dev/null || true)
    # Each was started as the leader of its own process group.
    if [ -n "$pid" ] && tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF "$E2E_SERVERS_DIR/" &&
       [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$pid" ]; then
      kill -- "-$pid" 2>/dev/null || true
    fi
    rm -f "$f"
  done
  rm -rf "$E2E_SERVERS_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

env "${demo_env[@]}" scripts/demo.sh --background

# Extra arguments go to the test runner (--test-name-pattern=MAILTO, say).
node --test --test-concurrency=1 --test-reporter=spec "$@" tests/e2e/*.test.mjs
