#!/usr/bin/env bash
# Builds mivot and runs every test: unit and black-box tests under ctest, the
# same tests again against an ASan/UBSan build (MIVOT_SANITIZE_TESTS=0 skips
# it), a short run of each fuzz target, and the end-to-end tests through real
# web, mail and browser peers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

if [ "${MIVOT_SANITIZE_TESTS:-1}" = 1 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMIVOT_SANITIZE=ON
  cmake --build build-asan -j"$jobs"
  (cd build-asan && ctest --output-on-failure -j"$jobs")
fi

scripts/fuzz.sh "${MIVOT_FUZZ_SECONDS:-20}"

if [ -x tests/e2e/run.sh ]; then
  tests/e2e/run.sh
fi
echo "all tests passed"
