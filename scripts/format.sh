#!/usr/bin/env bash
# Applies both formatters to the whole tree: Prettier to the TypeScript, CSS, JSON and module
# scripts, clang-format (the root .clang-format) to the tracked C++ of server/, host/ and bench/.
# With --check it changes nothing and fails on the first file that is not formatted (`make lint`).
set -euo pipefail
cd "$(dirname "$0")/.."

WEB_GLOBS=("**/*.{ts,tsx,css,json,mjs}")

mapfile -t native < <(git ls-files -- 'server/*' 'host/*' 'bench/*' | grep -E '\.(cpp|hpp|h|c)$')

if [[ "${1:-}" == "--check" ]]; then
  npx prettier --check --log-level warn "${WEB_GLOBS[@]}"
  clang-format --dry-run -Werror "${native[@]}"
else
  npx prettier --write --log-level warn "${WEB_GLOBS[@]}"
  clang-format -i "${native[@]}"
fi
