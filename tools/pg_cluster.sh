#!/usr/bin/env bash
# A private PostgreSQL cluster on a loopback port for the integration tests.
#   tools/pg_cluster.sh start   prints shell assignments (export SANDRIFT_TEST_PG_URL=...; ...)
#   tools/pg_cluster.sh stop    stops and removes the cluster named by SANDRIFT_PG_CLUSTER_DIR
#   tools/pg_cluster.sh pause   stops the server of that cluster and keeps its data
#   tools/pg_cluster.sh resume  starts it again on the same port
#   tools/pg_cluster.sh pair    a primary and a streaming standby that confirms every commit
#                               (synchronous replication); prints SANDRIFT_TEST_PG_URL (both
#                               hosts, read-write target), SANDRIFT_PG_PRIMARY_PORT,
#                               SANDRIFT_PG_STANDBY_PORT and the cluster variables. stop stops both.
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

server_opts() {
  echo "-c listen_addresses=127.0.0.1 -c port=$2 -c unix_socket_directories=$1 -c max_connections=300 -c fsync=on"
}

# The primary streams its WAL to the standby, and a commit returns only once the standby has
# it on disk. The standby's copy of the settings names no synchronous standby of its own, so
# once promoted it takes writes alone.
pair() {
  local bin dir p1 p2
  bin=$(find_bindir) || { echo "PostgreSQL server binaries not found" >&2; exit 1; }
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "user postgres is missing" >&2; exit 1
  fi
  dir=$(mktemp -d /tmp/sandrift-pg.XXXXXX)
  chmod 0755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  p1=$(free_port)
  p2=$(free_port)
  echo "$p1" >"$dir/port"
  echo "$p2" >"$dir/standby.port"
  as_owner "$bin/initdb" -D "$dir/data" -U sandrift --auth=trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  echo "host replication sandrift 127.0.0.1/32 trust" | as_owner tee -a "$dir/data/pg_hba.conf" >/dev/null
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "$(server_opts "$dir" "$p1") -c wal_level=replica -c max_wal_senders=4" start >/dev/null 2>&1 \
    || { cat "$dir/server.log" >&2; exit 1; }
  as_owner "$bin/pg_basebackup" -h 127.0.0.1 -p "$p1" -U sandrift -D "$dir/standby" -R -X stream \
    -d "application_name=standby1" >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
  as_owner "$bin/pg_ctl" -D "$dir/standby" -l "$dir/standby.log" -w -t 60 \
    -o "$(server_opts "$dir" "$p2")" start >/dev/null 2>&1 || { cat "$dir/standby.log" >&2; exit 1; }
  as_owner "$bin/psql" -h 127.0.0.1 -p "$p1" -U sandrift -d postgres -qAt \
    -c "ALTER SYSTEM SET synchronous_standby_names = 'standby1'" -c "ALTER SYSTEM SET synchronous_commit = on" \
    -c "SELECT pg_reload_conf()" >/dev/null
  local i state=""
  for i in $(seq 1 100); do
    state=$(as_owner "$bin/psql" -h 127.0.0.1 -p "$p1" -U sandrift -d postgres -qAt \
      -c "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby1'")
    [ "$state" = sync ] && break
    sleep 0.1
  done
  [ "$state" = sync ] || { echo "the standby did not become synchronous" >&2; exit 1; }
  as_owner "$bin/createdb" -h 127.0.0.1 -p "$p1" -U sandrift sandrift_test >/dev/null
  echo "export SANDRIFT_TEST_PG_URL='postgresql://sandrift@127.0.0.1:$p1,127.0.0.1:$p2/sandrift_test?target_session_attrs=read-write&connect_timeout=2'; export SANDRIFT_PG_PRIMARY_PORT=$p1; export SANDRIFT_PG_STANDBY_PORT=$p2; export SANDRIFT_PG_CLUSTER_DIR=$dir; export SANDRIFT_PG_BIN=$bin"
}

stop() {
  local dir=${SANDRIFT_PG_CLUSTER_DIR:-} bin d
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  case "$dir" in /tmp/sandrift-pg.*) ;; *) echo "refusing to remove $dir" >&2; return 1 ;; esac
  bin=${SANDRIFT_PG_BIN:-$(find_bindir || true)}
  for d in "$dir/data" "$dir/standby"; do
    if [ -n "$bin" ] && [ -f "$d/postmaster.pid" ]; then
      as_owner "$bin/pg_ctl" -D "$d" -m fast -w -t 30 stop >/dev/null 2>&1 || true
    fi
  done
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
  pair) pair ;;
  stop) stop ;;
  pause) pause ;;
  resume) resume ;;
  *) echo "usage: $0 start|pair|stop|pause|resume" >&2; exit 2 ;;
esac
