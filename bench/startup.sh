#!/usr/bin/env bash
# Whole-process cost of a CGITEST request against a static "hello" C CGI:
# median wall time over repeated runs of each, and the ratio (target <= 1.5).
# Usage: bench/startup.sh [runs]   (needs build/mivot; builds the C program)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/hello.c" <<'C'
#include <unistd.h>
int main(void) {
  static const char page[] = "Content-type: text/html\r\n\r\nhello";
  return write(1, page, sizeof page - 1) < 0;
}
C
cc -O2 -static -o "$work/hello" "$work/hello.c"
mkdir -p "$work/site"
printf '[Config]\nwwwroot=%s/\n' "$work" > "$work/site/mivot.ini"
cp build/mivot "$work/site/mivot"

cat > "$work/time.c" <<'C'
/* Runs a program N times with the CGI environment and prints the median
   wall time of one run in microseconds. */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
extern char **environ;
static int cmp(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}
int main(int argc, char **argv) {
  int n = atoi(argv[1]);
  double *t = malloc(sizeof *t * n);
  char *args[] = {argv[2], NULL};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  for (int i = 0; i < n; i++) {
    struct timespec a, b;
    pid_t pid;
    int status;
    clock_gettime(CLOCK_MONOTONIC, &a);
    if (posix_spawn(&pid, argv[2], &fa, NULL, args, environ) != 0) return 1;
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &b);
    t[i] = (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) / 1e3;
  }
  qsort(t, n, sizeof *t, cmp);
  printf("%.0f\n", t[n / 2]);
  return 0;
}
C
cc -O2 -o "$work/time" "$work/time.c"

cd "$work/site"
export REQUEST_METHOD=GET QUERY_STRING='command=CGITEST&color=dark+blue&x=1' \
  SERVER_SOFTWARE=bench SERVER_NAME=localhost GATEWAY_INTERFACE=CGI/1.1 REMOTE_ADDR=127.0.0.1
hello_us=$("$work/time" "$runs" "$work/hello")
mivot_us=$("$work/time" "$runs" "$work/site/mivot")
echo "static C hello CGI : ${hello_us} us (median of $runs)"
echo "mivot CGITEST      : ${mivot_us} us (median of $runs)"
awk -v a="$mivot_us" -v b="$hello_us" 'BEGIN { printf "ratio              : %.2f (target <= 1.5)\n", a / b }'
