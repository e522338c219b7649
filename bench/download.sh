#!/usr/bin/env bash
# DOWNLOAD throughput and memory: mivot sending a file to a pipe against
# `cat` of the same file to the same pipe, whole process, best of N runs;
# peak RSS from /usr/bin/time -v for the full file and for one 1/16 its size
# (the two should match: the buffer does not grow with the file).
# Target: throughput >= 0.5 of cat's.
# Usage: bench/download.sh [MiB] [runs]   (needs build/mivot, or MIVOT=path)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-256}
runs=${2:-3}
mivot=$(realpath "${MIVOT:-build/mivot}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/site" "$work/www/dl"
printf '[Config]\nwwwroot=%s/www/\n' "$work" > "$work/site/mivot.ini"
head -c $((mib << 20)) /dev/urandom > "$work/www/dl/big.bin"
head -c $((mib << 16)) /dev/urandom > "$work/www/dl/small.bin"
cat "$work/www/dl/big.bin" "$work/www/dl/small.bin" > /dev/null  # warm the page cache

# Best wall time in seconds of the command, its output through a pipe.
best_of() {
  local best=999999 t
  for ((i = 0; i < runs; i++)); do
    t=$( { TIMEFORMAT=%R; time "$@" | cat > /dev/null; } 2>&1 )
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (a < b) ? a : b }')
  done
  echo "$best"
}

download() {
  (cd "$work/site" && env -i REQUEST_METHOD=GET \
    QUERY_STRING="command=DOWNLOAD&SO-Path=$work/www/dl/&O-File=$1" "$mivot")
}

peak_rss_kib() {
  (cd "$work/site" && env -i REQUEST_METHOD=GET \
    QUERY_STRING="command=DOWNLOAD&SO-Path=$work/www/dl/&O-File=$1" \
    /usr/bin/time -v "$mivot" 2> "$work/time.txt" | cat > /dev/null)
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt"
}

# The download must arrive whole before it is worth timing.
size=$(download big.bin | wc -c)
header=$(printf 'Content-type: application/octet-stream\r\n\r\n' | wc -c)
[ "$size" -eq $(((mib << 20) + header)) ] || { echo "download size $size is wrong" >&2; exit 1; }

t_cat=$(best_of cat "$work/www/dl/big.bin")
t_mivot=$(best_of download big.bin)
rss_big=$(peak_rss_kib big.bin)
rss_small=$(peak_rss_kib small.bin)
rss_cat=$( (/usr/bin/time -v cat "$work/www/dl/big.bin" 2> "$work/time.txt" | cat > /dev/null);
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")

python3 - "$mib" "$t_cat" "$t_mivot" "$rss_big" "$rss_small" "$rss_cat" <<'PY'
import sys
mib, t_cat, t_mivot = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
rss_big, rss_small, rss_cat = (int(x) for x in sys.argv[4:7])
print(f"file                 {mib} MiB")
print(f"cat   to a pipe      {t_cat:.3f} s   {mib / t_cat:8.0f} MiB/s   peak RSS {rss_cat} KiB")
print(f"mivot DOWNLOAD       {t_mivot:.3f} s   {mib / t_mivot:8.0f} MiB/s   peak RSS {rss_big} KiB")
print(f"mivot, {mib / 16:g} MiB file   peak RSS {rss_small} KiB")
print(f"throughput ratio     {t_cat / t_mivot:.2f} of cat (target >= 0.5)")
PY
