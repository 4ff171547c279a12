#!/usr/bin/env bash
# Desktop host benchmarks: cold start to the first painted frame, resident memory of the host and
# of its web process beside a bare WebKitGTK window with the same settings, and the program's size
# with the interface inside. Prints numbers only.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${TB_BUILD_DIR:-build}
cmake --build "$BUILD" --target tamblor tamblor-test-ui -j "${JOBS:-4}" >/dev/null
BARE="$BUILD/bench/bare_webview"
mkdir -p "$(dirname "$BARE")"
cc -O2 -Wall -Werror -o "$BARE" bench/host/bare_webview.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
# Freshly linked files sit dirty in the page cache and would count as the programs' own memory.
sync "$BUILD/bin/tamblor" "$BUILD/bin/tamblor-test-ui" "$BARE"
exec dbus-run-session --config-file=host/tests/window/session.conf -- /usr/bin/python3 bench/host/bench.py \
  "$BUILD/bin/tamblor" "$BUILD/bin/tamblor-test-ui" "$BARE" "$PWD/dist/web"
