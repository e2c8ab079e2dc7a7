#!/usr/bin/env bash
# Promotes the streaming standby to primary, on the standby's machine, once the primary is dead.
#   deploy/postgres/failover.sh STANDBY_DATA_DIR
# Connects to the standby with the usual libpq variables (PGHOST, PGPORT, PGUSER; default: the
# local socket). The account service processes find the new primary by themselves: their URL
# names both servers with target_session_attrs=read-write.
#
# Before anything else the old primary must be stopped for good (or fenced off from the network):
# two primaries would split the data. Do not start it again as it is; rebuild it as the new
# standby (pg_basebackup -R from the new primary, or pg_rewind) and name it in
# synchronous_standby_names on the new primary.
set -euo pipefail

data=${1:?usage: $0 STANDBY_DATA_DIR}
[ -f "$data/standby.signal" ] || { echo "$data is not a standby (no standby.signal)" >&2; exit 1; }

bin=${SANDRIFT_PG_BIN:-}
if [ -z "$bin" ]; then
  for d in /usr/lib/postgresql/15/bin "$(pg_config --bindir 2>/dev/null || true)" /usr/lib/postgresql/*/bin; do
    if [ -n "$d" ] && [ -x "$d/pg_ctl" ]; then bin=$d; break; fi
  done
fi
[ -x "$bin/pg_ctl" ] || { echo "pg_ctl not found (set SANDRIFT_PG_BIN)" >&2; exit 1; }

# PostgreSQL runs as the owner of its data; root acts as that user.
owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$(stat -c %U "$data")" -- env PGHOST="${PGHOST:-}" PGPORT="${PGPORT:-}" PGUSER="${PGUSER:-}" "$@"
  else "$@"; fi
}

# Alone, the new primary has no standby to confirm its commits: a synchronous_standby_names
# copied from the old primary would hold every write. Cleared first, so no write ever waits.
owner "$bin/psql" -X -q -At -d postgres -c "ALTER SYSTEM SET synchronous_standby_names = ''" -c "SELECT pg_reload_conf()" >/dev/null
owner "$bin/pg_ctl" -D "$data" -w -t 60 promote
[ "$(owner "$bin/psql" -X -At -d postgres -c "SELECT pg_is_in_recovery()")" = f ] || { echo "the server is still a standby" >&2; exit 1; }
echo "promoted: $data takes writes"
