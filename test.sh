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

# Object lifetimes, routines, ciphers and the fuzz loops once more under AddressSanitizer and UBSan.
if [ $# -eq 0 ]; then
  asan_targets=(engine_tests security_tests fuzz_tests)
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANDRIFT_SANITIZE=ON >/dev/null
  cmake --build build/asan -j "$(nproc)" --target "${asan_targets[@]}"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -R "^($(IFS='|'; echo "${asan_targets[*]}"))\$"
fi
