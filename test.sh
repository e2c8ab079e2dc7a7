#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, scenario, integration, visual, fuzz).
# Extra arguments go to ctest, e.g. ./test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
sandrift_install_deps test
sandrift_configure_build build

# The integration tests use a private PostgreSQL cluster on loopback, removed afterwards.
if [ -x tools/pg_cluster.sh ]; then
  eval "$(tools/pg_cluster.sh start)"
  trap 'tools/pg_cluster.sh stop' EXIT
fi

ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
