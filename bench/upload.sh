#!/usr/bin/env bash
# Upload throughput and memory: a multipart body of one text field and one
# file of 16, 64 and 256 MiB piped into mivot (whole process: the directory,
# the scan, the stored file, the record, the answer) against the same body
# piped into `cat` writing a file. Best of N runs; peak RSS of mivot from
# /usr/bin/time -v. Targets: throughput >= 0.5 of cat's, peak RSS under
# 8 MiB whatever the file size.
# Usage: bench/upload.sh [runs] [sizes in MiB...]   (needs build/mivot, or MIVOT=path)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 64 256)
mivot=$(realpath "${MIVOT:-build/mivot}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

boundary=----mivotBench7MA4YWxkTrZu0gW
mkdir -p "$work/site"
printf '[Config]\nwwwroot=%s/www/\nHTTPUpload=99999999999\n' "$work" > "$work/site/mivot.ini"
printf 'Success.htm:<!insert>' > "$work/site/Success.htm"
printf 'Generale.htm:<!insert>' > "$work/site/Generale.htm"

# Writes the body for a file of $1 MiB to $work/body and the data to $work/data.
make_body() {
  head -c $(($1 << 20)) /dev/urandom > "$work/data"
  {
    printf -- '--%s\r\nContent-Disposition: form-data; name="comment"\r\n\r\n%s\r\n' "$boundary" "A file for the benchmark"
    printf -- '--%s\r\nContent-Disposition: form-data; name="upload"; filename="big.bin"\r\n' "$boundary"
    printf 'Content-Type: application/octet-stream\r\n\r\n'
    cat "$work/data"
    printf '\r\n--%s--\r\n' "$boundary"
  } > "$work/body"
  length=$(stat -c %s "$work/body")
}

# The CGI environment; the body's length is taken once, outside the timing.
upload() {
  env -i -C "$work/site" REQUEST_METHOD=POST CONTENT_TYPE="multipart/form-data; boundary=$boundary" \
    CONTENT_LENGTH="$length" "$@"
}

clean_uploads() { find "$work/site" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +; }

best_of() {
  local best=999999 t
  for ((i = 0; i < runs; i++)); do
    clean_uploads
    rm -f "$work/cat.out"
    sync
    t=$( { TIMEFORMAT=%R; time "$@" > /dev/null; } 2>&1 )
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (a < b) ? a : b }')
  done
  echo "$best"
}

via_cat() { cat "$work/body" | cat > "$work/cat.out"; }
via_mivot() { cat "$work/body" | upload "$mivot"; }

printf '%8s %10s %10s %8s %12s %10s\n' "file MiB" "cat s" "mivot s" "ratio" "mivot MiB/s" "peak KiB"
for mib in "${sizes[@]}"; do
  make_body "$mib"
  cat "$work/body" > /dev/null  # warm the page cache
  # The stored file must be exact before the run is worth timing.
  clean_uploads
  out=$(via_mivot)
  case "$out" in *"Upload Completed!"*) ;; *) echo "upload failed: $out" >&2; exit 1 ;; esac
  cmp -s "$work/data" "$work"/site/*/big.bin || { echo "stored file differs" >&2; exit 1; }

  t_cat=$(best_of via_cat)
  t_mivot=$(best_of via_mivot)
  clean_uploads
  cat "$work/body" | upload /usr/bin/time -v "$mivot" > /dev/null 2> "$work/time.txt"
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  awk -v m="$mib" -v c="$t_cat" -v t="$t_mivot" -v r="$rss" 'BEGIN {
    printf "%8d %10.3f %10.3f %8.2f %12.0f %10d\n", m, c, t, (t > 0 ? c / t : 0), (t > 0 ? m / t : 0), r }'
done
echo "ratio = cat time / mivot time (target >= 0.5); peak = mivot's maximum RSS (target < 8192 KiB)"
