#!/usr/bin/env bash
# Runs every benchmark in bench/ and prints its numbers; nothing here is a pass or fail.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in bench/*.bench.ts; do
  [ -e "$b" ] || continue
  echo "== $b"
  npx tsx "$b"
done
for b in bench/*/run.sh; do
  [ -e "$b" ] || continue
  echo "== $b"
  bash "$b"
done
