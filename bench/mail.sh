#!/bin/sh
# Mail delivery costs: a MAILTO request against a local SMTP server.
#  1. Waiting costs no CPU: against a server that holds every reply back
#     (MIVOT_BENCH_DELAY_MS, default 200 ms), the CPU time of the whole
#     process stays a few milliseconds while the wall time grows with the delay.
#  2. Whole-process time against a prompt server, compared with a minimal
#     blocking SMTP client in C (built here, static) doing the same dialogue.
# Usage: bench/mail.sh [path/to/mivot]   (default: build/mivot)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mivot=$(realpath "${1:-$here/../build/mivot}")
runs=${MIVOT_BENCH_RUNS:-30}
delay=${MIVOT_BENCH_DELAY_MS:-200}
python=/usr/bin/python3   # Debian's python; the server needs nothing beyond asyncio
work=$(mktemp -d)
trap 'kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM

cat >"$work/server.py" <<'PY'
# A small SMTP server: every reply is held back `delay` ms. Lives at most 10 minutes.
import asyncio, sys
port, delay = int(sys.argv[1]), int(sys.argv[2]) / 1000.0
async def session(reader, writer):
    async def reply(text):
        if delay: await asyncio.sleep(delay)
        writer.write(text.encode() + b"\r\n"); await writer.drain()
    await reply("220 bench ready")
    in_data = False
    while True:
        line = await reader.readline()
        if not line: break
        line = line.rstrip(b"\r\n")
        if in_data:
            if line == b".":
                in_data = False; await reply("250 queued")
            continue
        verb = line[:4].upper()
        if verb == b"DATA": in_data = True; await reply("354 go ahead")
        elif verb == b"QUIT": await reply("221 bye"); break
        else: await reply("250 ok")
    writer.close()
async def main():
    server = await asyncio.start_server(session, "127.0.0.1", port)
    open(sys.argv[3], "w").close()
    await asyncio.sleep(600)
asyncio.run(main())
PY

cat >"$work/client.c" <<'C'
/* The same dialogue as MAILTO, with blocking calls: the floor for the task. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
static int fd;
static void reply(void) {
  char buf[1024]; size_t n = 0;
  for (;;) {
    ssize_t got = recv(fd, buf + n, sizeof buf - 1 - n, 0);
    if (got <= 0) exit(1);
    n += (size_t)got; buf[n] = 0;
    if (buf[n - 1] != '\n') continue;
    char *last = buf, *p;
    for (p = buf; p < buf + n - 1; ++p) if (*p == '\n') last = p + 1;
    if (strlen(last) > 3 && last[3] != '-') { if (buf[0] != '2' && buf[0] != '3') exit(2); return; }
  }
}
static void line(const char *text) {
  char out[1100]; int len = snprintf(out, sizeof out, "%s\r\n", text);
  if (send(fd, out, (size_t)len, 0) != len) exit(3);
}
int main(int argc, char **argv) {
  struct sockaddr_in peer = {0};
  int on = 1;
  peer.sin_family = AF_INET; peer.sin_port = htons((unsigned short)atoi(argv[1]));
  peer.sin_addr.s_addr = inet_addr("127.0.0.1");
  fd = socket(AF_INET, SOCK_STREAM, 0);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(fd, (struct sockaddr *)&peer, sizeof peer) != 0) return 4;
  reply();
  line("HELO example.org"); reply();
  line("MAIL FROM:<joe@example.org>"); reply();
  line("RCPT TO:<ann@example.org>"); reply();
  line("DATA"); reply();
  line("From:     <joe@example.org>"); line("To:       <ann@example.org>");
  line("Subject:  Bench"); line("Mime-Version: 1.0");
  line("Content-Type: text/plain; charset=\"us-ascii\""); line("Content-Transfer-Encoding: 7bit");
  line(""); line("name=Ann"); line("message=Hello there "); line(" ");
  line("."); reply();
  line("QUIT"); reply();
  close(fd);
  printf("Content-type: text/html\r\n\r\nSuccess.htm:Email Has been sent!");
  return 0;
}
C
cc -O2 -static -o "$work/client" "$work/client.c"

start_server() {  # port delay
  rm -f "$work/ready"
  "$python" "$work/server.py" "$1" "$2" "$work/ready" & echo $! >"$work/server$1.pid"
  i=0; while [ ! -e "$work/ready" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
}
free_port() { "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$work/site/www"
printf 'Success.htm:<!insert>' >"$work/site/Success.htm"
printf 'Generale.htm:<!insert>' >"$work/site/Generale.htm"
slow_port=$(free_port); start_server "$slow_port" "$delay"
fast_port=$(free_port); start_server "$fast_port" 0

# Runs a command $runs times with stdout discarded; prints the median wall and
# CPU (user + system) milliseconds, measured from the child's own rusage.
measure() {  # label runs command...
  "$python" - "$@" <<'PY'
import os, resource, statistics, subprocess, sys, time
label, runs, cmd = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
walls, cpus = [], []
for _ in range(runs):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, cwd=os.environ.get("SITE", "."))
    _, status, usage = os.wait4(p.pid, 0)
    walls.append((time.perf_counter() - t0) * 1000)
    cpus.append((usage.ru_utime + usage.ru_stime) * 1000)
    if status != 0: sys.exit(f"{label}: exit status {status}")
print(f"{label:<34} wall median {statistics.median(walls):8.2f} ms   "
      f"cpu median {statistics.median(cpus):6.2f} ms   cpu max {max(cpus):6.2f} ms")
PY
}

query="command=MAILTO&SMTPTo=ann%40example.org&SMTPFrom=joe%40example.org&SMTPSubject=Bench&name=Ann&message=Hello+there"
run_mivot() {  # port
  printf '[Config]\nwwwroot=%s/site/www/\nSMTPServer=127.0.0.1\nSMTPPort=%s\nAllowedRecipients=ann@example.org\n' \
    "$work" "$1" >"$work/site/mivot.ini"
}
export SITE="$work/site" REQUEST_METHOD=GET QUERY_STRING="$query" GATEWAY_INTERFACE=CGI/1.1

echo "mivot: $mivot; $runs runs each; slow server holds each reply ${delay} ms"
run_mivot "$slow_port"; measure "MAILTO, slow server" $((runs / 5 + 1)) "$mivot"
run_mivot "$fast_port"; measure "MAILTO, prompt server" "$runs" "$mivot"
measure "minimal C client, prompt server" "$runs" "$work/client" "$fast_port"
