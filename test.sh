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

# The threaded code (the query channel's workers, the socket readers, the service's pool and
# its processes) once more under ThreadSanitizer. Few at a time: the checker slows them tenfold.
if [ $# -eq 0 ]; then
  tsan_targets=(net_form_tests net_channel_tests account_client_tests accountd_unit_tests accountd_integration_tests
                client_integration_tests)
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANDRIFT_TSAN=ON >/dev/null
  cmake --build build/tsan -j "$(nproc)" --target "${tsan_targets[@]}" sandrift-accountd
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build/tsan --output-on-failure -j 2 -R "^($(IFS='|'; echo "${tsan_targets[*]}"))\$"
fi

# Coverage-guided fuzzing for a bounded time per target, from the corpora in tests/fuzz/corpus
# (which the run above replays in any case). New inputs stay in build/libfuzzer/found.
if [ $# -eq 0 ]; then
  if command -v clang++ >/dev/null 2>&1 && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    fuzz_targets=(csv request_line reply storage prefab)
    # clang 14 cannot write full debug information for the coroutines; line tables suffice.
    CC=clang CXX=clang++ cmake -S . -B build/libfuzzer -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSANDRIFT_LIBFUZZER=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" >/dev/null
    cmake --build build/libfuzzer -j "$(nproc)" --target "${fuzz_targets[@]/#/fuzz_}"
    for t in "${fuzz_targets[@]}"; do
      mkdir -p "build/libfuzzer/found/$t"
      if ! "build/libfuzzer/tests/fuzz/libfuzzer/fuzz_$t" -max_total_time="${SANDRIFT_FUZZ_SECONDS:-6}" -timeout=10 \
           -rss_limit_mb=2048 -artifact_prefix="build/libfuzzer/crash-$t-" \
           "build/libfuzzer/found/$t" "tests/fuzz/corpus/$t" >"build/libfuzzer/$t.log" 2>&1; then
        tail -n 60 "build/libfuzzer/$t.log"
        echo "fuzz target $t failed; the input is in build/libfuzzer/crash-$t-*" >&2
        exit 1
      fi
      echo "fuzz $t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "build/libfuzzer/$t.log" | tail -n 1)"
    done
  else
    echo "clang with libFuzzer not found: the fuzz corpora were replayed only"
  fi
fi
