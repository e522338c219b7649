#!/usr/bin/env bash
# Installs what building, testing and the demo need on Debian 12. Safe to run
# again: packages already present are not fetched a second time.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libc-ares-dev
  media-types lighttpd python3-aiosmtpd hyperfine
)
# Browser and the other web servers, only for the end-to-end tests.
if [ "${MIVOT_E2E_DEPS:-1}" = 1 ]; then
  packages+=(chromium apache2 nginx fcgiwrap)
  # Node.js may come from elsewhere with npm bundled; Debian's npm package
  # conflicts with such a build, so only ask for it when npm is absent.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: ${missing[*]}"
  log=$(mktemp)
  if ! { $sudo apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
           "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  # lighttpd, apache2 and nginx start system services when installed; the
  # tests and the demo run their own instances on loopback ports, so the
  # services just installed are stopped again.
  for svc in lighttpd apache2 nginx; do
    [[ " ${missing[*]} " == *" $svc "* ]] || continue
    if command -v systemctl >/dev/null 2>&1; then $sudo systemctl stop "$svc" >/dev/null 2>&1 || true; fi
    $sudo service "$svc" stop >/dev/null 2>&1 || true
  done
fi

if [ "${MIVOT_E2E_DEPS:-1}" = 1 ] && [ -f tests/e2e/package.json ]; then
  (cd tests/e2e && { [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund --silent; })
fi
