#!/usr/bin/env bash
# Starts the web edition on http://127.0.0.1:8787, with the sync server when it is built.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/bin/tamblor-server ]; then
  exec build/bin/tamblor-server serve --listen 127.0.0.1:8787 --web dist/web --data ./data
fi
exec node tests/e2e/static-server.mjs 8787
