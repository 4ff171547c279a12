#!/usr/bin/env bash
# Builds the server's fuzz target with clang and runs it for N seconds (default 5) from the
# seed corpus. Longer by hand: server/fuzz/run.sh 600
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-5}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTB_PARTS=server -DTB_FUZZ=ON -DTB_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j "${JOBS:-6}" --target tamblor-server-fuzz >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp server/fuzz/corpus/* "$work/"
build-fuzz/bin/tamblor-server-fuzz -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 "$work" 2>&1 | tail -n 4
