#!/usr/bin/env bash
# Builds the server (release) and the benchmark driver, then prints: push throughput against a
# bare SQLite loop, a pull of 10,000 objects, seq-notice delay over 1,000 sockets of one user,
# the server's resident memory with 10,000 idle sockets, another user's pull latency while
# sign-ins at the real password cost flood the server; then the load figures: peak memory under
# 40 unauthenticated 32 MiB uploads, new clients beside 5,000 idle connections, and 50 clients
# pushing and pulling for 60 s (TB_BENCH_SECONDS to change), on SQLite and on PostgreSQL.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${JOBS:-6}"
cmake -S . -B build-bench -G Ninja -DTB_PARTS=server -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$jobs" --target tamblor-server >/dev/null
cmake -S bench/server -B build-bench/driver -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench/driver -j "$jobs" >/dev/null
# Both processes hold one descriptor per socket.
ulimit -n 30000 2>/dev/null || ulimit -n "$(ulimit -Hn)"
build-bench/driver/server_bench build-bench/bin/tamblor-server
# The load figures run again on PostgreSQL (two processes) inside a throwaway cluster, when the
# cluster tools are installed.
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  server/tests/pg/with-postgres.sh build-bench/driver/load_bench build-bench/bin/tamblor-server
else
  build-bench/driver/load_bench build-bench/bin/tamblor-server
fi
