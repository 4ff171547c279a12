#!/usr/bin/env bash
# Runs CMD with a throwaway PostgreSQL cluster: initdb into a temp folder, a server listening
# only on a unix socket inside that folder, CMD with TB_TEST_PG set to a connection string of
# its empty database `tamblor`, then the server is stopped (by its PID) and the folder removed,
# also when CMD fails or the script is interrupted. PostgreSQL refuses to run as root, so root
# runs the cluster as the `postgres` system user.
#   usage: with-postgres.sh CMD [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }

bindir=""
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$d/initdb" ]; then bindir="$d"; break; fi
done
if [ -z "$bindir" ]; then
  echo "with-postgres: no initdb under /usr/lib/postgresql/*/bin (Debian package postgresql)" >&2
  exit 1
fi

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "with-postgres: no postgres system user" >&2; exit 1; }
  as_owner=(runuser -u postgres --)
fi

tmp="$(mktemp -d "${TMPDIR:-/tmp}/tb-pg.XXXXXX")"
[ "$(id -u)" -ne 0 ] || chown postgres: "$tmp"
pid=""
child=""

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  # An interrupted run ends its command first, then the cluster.
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill -TERM "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  if [ -f "$tmp/data/postmaster.pid" ]; then pid="$(head -n 1 "$tmp/data/postmaster.pid")"; fi
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    # Fast shutdown first; the hard kill only when it does not end in time.
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"${as_owner[@]}" "$bindir/initdb" -D "$tmp/data" -U tb -A trust -E UTF8 --locale=C --no-sync \
  >"$tmp/initdb.log" 2>&1 || { cat "$tmp/initdb.log" >&2; exit 1; }
# Durability is not under test here; a unix socket in the folder and no TCP at all.
"${as_owner[@]}" "$bindir/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 60 \
  -o "-c listen_addresses='' -k $tmp -c fsync=off -c synchronous_commit=off -c max_connections=300" \
  start >/dev/null || { cat "$tmp/server.log" >&2; exit 1; }
pid="$(head -n 1 "$tmp/data/postmaster.pid")"
"${as_owner[@]}" "$bindir/createdb" -h "$tmp" -U tb tamblor

export TB_TEST_PG="postgresql://tb@/tamblor?host=${tmp//\//%2F}"
# In the background and waited for, so that an INT or TERM reaches the trap at once.
set +e
"$@" &
child=$!
wait "$child"
status=$?
child=""
set -e
exit "$status"
