#!/usr/bin/env bash
# Desktop host benchmarks: cold start to the first painted frame, resident memory of the host and
# of its web process, and the program's size with the interface inside. Prints numbers only.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${TB_BUILD_DIR:-build}
cmake --build "$BUILD" --target tamblor tamblor-test-ui -j "${JOBS:-4}" >/dev/null
exec dbus-run-session --config-file=host/tests/window/session.conf -- /usr/bin/python3 bench/host/bench.py "$BUILD/bin/tamblor" "$BUILD/bin/tamblor-test-ui"
