#!/usr/bin/env bash
# Builds mivot and runs every test: unit and black-box tests under ctest, a
# short run of each fuzz target under ASan/UBSan, and the end-to-end tests
# through real web, mail and browser peers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

scripts/fuzz.sh "${MIVOT_FUZZ_SECONDS:-20}"

if [ -x tests/e2e/run.sh ]; then
  tests/e2e/run.sh
fi
echo "all tests passed"
