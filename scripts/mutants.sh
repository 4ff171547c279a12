#!/usr/bin/env bash
# The sync fuzzer's own test (`make test-mutants`): builds the server or loads the client with one
# deliberate text-losing fault at a time (tests/fuzz/mutants/*.patch), in a copy of the tree so the
# working tree is never touched, and shows that the fuzzer fails on each within a bounded number of
# steps. The unchanged code runs first with the same seed and must pass, or no kill means anything.
# TB_MUTANT_STEPS, TB_MUTANT_SEED, TB_MUTANT_CHECK_EVERY and TB_MUTANT_FAMILIES (the fuzzer's
# TB_FUZZ_FAMILIES; by default the set `make test` runs) change the run.
# `--check` only proves that every patch still applies to the tree, so a refactor cannot quietly
# leave the mutation check unrunnable; `make test` runs it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --check ]; then
  stale=0
  for patch in "$root"/tests/fuzz/mutants/*.patch; do
    (cd "$root" && git apply --check "$patch") || { echo "mutant no longer applies: $(basename "$patch")" >&2; stale=1; }
  done
  exit "$stale"
fi
steps=${TB_MUTANT_STEPS:-3000}
seed=${TB_MUTANT_SEED:-7301}
every=${TB_MUTANT_CHECK_EVERY:-100}
jobs=${JOBS:-4}
[ "$jobs" -gt 4 ] && jobs=4

work=$(mktemp -d "${TMPDIR:-/tmp}/tb-mutants.XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src" "$work/bin" "$work/logs"

# Tracked and new files as they are now, without build output or the installed packages.
(cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$src"
ln -s "$(readlink -f "$root/node_modules")" "$src/node_modules"

build_server() {
  cmake -S "$src" -B "$src/build" -G Ninja -DTB_PARTS=server >"$work/logs/cmake.log" 2>&1
  cmake --build "$src/build" -j "$jobs" --target tamblor-server >>"$work/logs/cmake.log" 2>&1 || { tail -40 "$work/logs/cmake.log"; return 1; }
  cp "$src/build/bin/tamblor-server" "$1"
}

# One fuzz run; prints "killed N problem" or "survived N".
fuzz() {
  local bin=$1 log=$2
  if (cd "$src" && env TB_SERVER_BIN="$bin" TB_FUZZ_STEPS="$steps" TB_FUZZ_SEED="$seed" \
      ${TB_MUTANT_FAMILIES+"TB_FUZZ_FAMILIES=$TB_MUTANT_FAMILIES"} TB_FUZZ_SHRINK_MS=0 TB_FUZZ_CHECK_EVERY="$every" \
      npx vitest run tests/fuzz/sync.fuzz.test.ts -t converges >"$log" 2>&1); then
    echo "survived $steps"
  else
    local line
    line=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -a -m1 "^fuzz failure with seed" || true)
    if [ -z "$line" ]; then echo "error - see $(basename "$log")"; return; fi
    local at=${line#*at step }
    echo "killed ${at%%:*} ${at#*: }"
  fi
}

echo "building the server without faults..."
build_server "$work/bin/base"
base=$(fuzz "$work/bin/base" "$work/logs/base.log")
if [ "${base%% *}" != survived ]; then
  echo "the fuzzer fails on the unchanged code (seed $seed): $base" >&2
  sed 's/\x1b\[[0-9;]*m//g' "$work/logs/base.log" | tail -30 >&2
  exit 1
fi

rows=()
failed=0
for patch in "$root"/tests/fuzz/mutants/*.patch; do
  name=$(basename "$patch" .patch)
  (cd "$src" && patch -s -p1 <"$patch")
  bin="$work/bin/base"
  if grep -q '^+++ b/server/' "$patch"; then
    echo "building $name..."
    bin="$work/bin/$name"
    build_server "$bin" || { (cd "$src" && patch -s -R -p1 <"$patch"); exit 1; }
  fi
  echo "fuzzing $name..."
  got=$(fuzz "$bin" "$work/logs/$name.log")
  (cd "$src" && patch -s -R -p1 <"$patch")
  rows+=("$name|$got")
  [ "${got%% *}" = killed ] || failed=1
done

printf '\n%-34s %-9s %-6s %s\n' mutant result steps "first problem"
printf '%-34s %-9s %-6s %s\n' "(none)" survived "$steps" "-"
for r in "${rows[@]}"; do
  name=${r%%|*}
  rest=${r#*|}
  result=${rest%% *}
  rest=${rest#* }
  n=${rest%% *}
  problem=${rest#* }
  [ "$problem" = "$n" ] && problem="-"
  printf '%-34s %-9s %-6s %s\n' "$name" "$result" "$n" "${problem:0:110}"
done
exit "$failed"
