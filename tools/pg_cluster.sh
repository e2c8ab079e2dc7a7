#!/usr/bin/env bash
# A private PostgreSQL cluster on a loopback port for the integration tests.
#   tools/pg_cluster.sh start   prints shell assignments (export SANDRIFT_TEST_PG_URL=...; ...)
#   tools/pg_cluster.sh stop    stops and removes the cluster named by SANDRIFT_PG_CLUSTER_DIR
#   tools/pg_cluster.sh pause   stops the server of that cluster and keeps its data
#   tools/pg_cluster.sh resume  starts it again on the same port
# PostgreSQL refuses to run as root, so as root the cluster belongs to the user "postgres".
set -euo pipefail

find_bindir() {
  local d
  for d in /usr/lib/postgresql/15/bin "$(pg_config --bindir 2>/dev/null || true)" /usr/lib/postgresql/*/bin; do
    if [ -n "$d" ] && [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then echo "$d"; return 0; fi
  done
  return 1
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  python3 - <<'PY' 2>/dev/null || echo 55432
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

start() {
  local bin dir port
  bin=$(find_bindir) || { echo "PostgreSQL server binaries not found" >&2; exit 1; }
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "user postgres is missing" >&2; exit 1
  fi
  dir=$(mktemp -d /tmp/sandrift-pg.XXXXXX)
  chmod 0755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  port=$(free_port)
  echo "$port" >"$dir/port"
  as_owner "$bin/initdb" -D "$dir/data" -U sandrift --auth=trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c max_connections=300 -c fsync=on" \
    start >/dev/null 2>&1 || { cat "$dir/server.log" >&2; exit 1; }
  as_owner "$bin/createdb" -h 127.0.0.1 -p "$port" -U sandrift sandrift_test >/dev/null
  echo "export SANDRIFT_TEST_PG_URL=postgresql://sandrift@127.0.0.1:$port/sandrift_test; export SANDRIFT_PG_CLUSTER_DIR=$dir; export SANDRIFT_PG_BIN=$bin"
}

stop() {
  local dir=${SANDRIFT_PG_CLUSTER_DIR:-} bin
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  case "$dir" in /tmp/sandrift-pg.*) ;; *) echo "refusing to remove $dir" >&2; return 1 ;; esac
  bin=${SANDRIFT_PG_BIN:-$(find_bindir || true)}
  if [ -n "$bin" ] && [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$dir"
}

cluster_dir() {
  local dir=${SANDRIFT_PG_CLUSTER_DIR:-}
  case "$dir" in /tmp/sandrift-pg.*) [ -d "$dir" ] && echo "$dir" && return 0 ;; esac
  echo "SANDRIFT_PG_CLUSTER_DIR names no cluster" >&2; return 1
}

pause() {
  local dir bin
  dir=$(cluster_dir)
  bin=${SANDRIFT_PG_BIN:-$(find_bindir)}
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null
}

resume() {
  local dir bin port
  dir=$(cluster_dir)
  bin=${SANDRIFT_PG_BIN:-$(find_bindir)}
  port=$(cat "$dir/port")
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c max_connections=300 -c fsync=on" \
    start >/dev/null
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  pause) pause ;;
  resume) resume ;;
  *) echo "usage: $0 start|stop|pause|resume" >&2; exit 2 ;;
esac
