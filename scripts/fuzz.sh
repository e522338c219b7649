#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, replays the saved
# corpus and fuzzes each target for the given number of seconds (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMIVOT_FUZZ=ON -DMIVOT_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target" | sed 's/^fuzz_//')
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  dict=()
  [ -f "fuzz/$name.dict" ] && dict+=("-dict=fuzz/$name.dict")
  echo "fuzzing $name for ${seconds}s"
  (cd build-fuzz && mkdir -p "run-$name" && cd "run-$name" &&
    "../../$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${dict[@]/#-dict=/-dict=../../}" \
      "../../$work" "${seeds[@]/#/../../}" 2>&1 | tail -n 3)
done
