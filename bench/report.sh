#!/usr/bin/env bash
# Runs every benchmark once, side by side, and prints one table: each figure beside what limits
# it, the limits measured in the same run. Every row is printed; one that could not be measured
# reads "n/a" with a note saying why, and the script then ends with status 1 after the table (a
# row skipped on purpose, PostgreSQL without SANDRIFT_TEST_PG_URL, is not a failure).
# Usage: bench/report.sh [--smoke] [BUILD_DIR]   (default: build; build it first)
#   --smoke  the shortest settings, to show that the report still runs; its figures mean nothing
set -uo pipefail
cd "$(dirname "$0")/.."
smoke=0
if [ "${1:-}" = --smoke ]; then smoke=1; shift; fi
b=${1:-build}
command -v jq >/dev/null || { echo "bench/report.sh needs jq" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}

if [ $smoke = 1 ]; then
  export SANDRIFT_BENCH_SMOKE=1
  battle_args=(--benchmark_format=json --benchmark_min_time=0)
  server_args=(--json 0.2)
  tries=1 battles=1 limit=120
else
  battle_args=(--benchmark_format=json)
  server_args=(--json 2)
  tries=3 battles=40 limit=900
fi

declare -A why  # a step that failed: what happened
failed=0
notes=()

# run NAME OUT PROGRAM ARGS...: runs a step with its output in OUT; on failure keeps the reason.
run() {
  local name=$1 out=$2 rc
  shift 2
  if [ ! -x "$1" ]; then
    why[$name]="$1 is missing: build first (cmake --build $b)"
    return 1
  fi
  echo "running $name ..." >&2
  # A step that hangs becomes a row that says so, not a report that never ends.
  timeout -k 10 $limit "$@" >"$out" 2>"$tmp/$name.err"
  rc=$?
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    why[$name]="$name did not finish within $limit s"
    return 1
  elif [ $rc -ne 0 ]; then
    why[$name]="$name exited with $rc: $(grep -v '^\s*$' "$tmp/$name.err" | tail -n 1 | cut -c1-100)"
    return 1
  fi
}

# json_ok NAME FILE: keeps the step's JSON object (the whole output, or else its last line) in
# FILE, or the reason there is none.
json_ok() {
  local name=$1 file=$2
  [ -n "${why[$name]:-}" ] && return 1
  jq -e -s 'length == 1 and (.[0] | type == "object")' "$file" >/dev/null 2>&1 && return 0
  if tail -n 1 "$file" | jq -e 'type == "object"' >/dev/null 2>&1; then
    tail -n 1 "$file" >"$file.last" && mv "$file.last" "$file"
    return 0
  fi
  why[$name]="$name printed no JSON object"
  return 1
}

# A note under the table (one for each reason), and its mark for the row; a failure unless
# `skip` is given.
note() {
  local i
  [ "${2:-}" = skip ] || failed=1
  for i in "${!notes[@]}"; do
    if [ "${notes[$i]}" = "$1" ]; then mark="n/a [$((i + 1))]"; return; fi
  done
  notes+=("$1")
  mark="n/a [${#notes[@]}]"
}

row() { printf '| %-56s | %26s | %-24s |\n' "$1" "$2" "$3"; }
# value_row LABEL HELD_AGAINST VALUE PRINTF_FORMAT STEP [skip reason]
value_row() {
  local v=$3
  if [ -n "$v" ] && [ "$v" != null ]; then
    row "$1" "$(awk -v v="$v" -v f="$4" 'BEGIN { printf f, v }')" "$2"
  else
    if [ -n "${6:-}" ]; then note "$6" skip
    else note "${why[$5]:-$5 gave no figure for this row}"; fi
    row "$1" "$mark" "$2"
  fi
}
# ratio_row LABEL HELD_AGAINST A B STEP [skip reason]: A / B, with both figures.
ratio_row() {
  local a=$3 c=$4
  if [ -n "$a" ] && [ -n "$c" ] && [ "$a" != null ] && [ "$c" != null ] &&
     awk -v a="$a" -v c="$c" 'BEGIN { exit !(a > 0 && c > 0) }'; then
    row "$1" "$(awk -v a="$a" -v c="$c" 'BEGIN { printf "%.2f (%.0f / %.0f)", a / c, a, c }')" "$2"
  else
    if [ -n "${6:-}" ]; then note "$6" skip
    else note "${why[$5]:-$5 gave no figure for this row}"; fi
    row "$1" "$mark" "$2"
  fi
}

run battle "$tmp/battle.json" "$b/bench/battle/battle_bench" "${battle_args[@]}" && json_ok battle "$tmp/battle.json"
run server "$tmp/server.json" "$b/bench/accountd/server_bench" "${server_args[@]}" && json_ok server "$tmp/server.json"

# Start to first drawn frame: the game opens its window, draws frame 1 and writes it out.
best=""
if [ -x "$b/app/sandrift" ]; then
  echo "timing start-up ..." >&2
  for _ in $(seq $tries); do
    t0=$(date +%s%N)
    if timeout -k 10 $limit "$b/app/sandrift" --screenshot "$tmp/first.png" --frames 1 --data-dir "$tmp/data" >/dev/null 2>"$tmp/first.err"; then
      ms=$(( ($(date +%s%N) - t0) / 1000000 ))
      if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    else
      why[first]="sandrift --screenshot failed: $(tail -n 1 "$tmp/first.err" | cut -c1-100)"
    fi
  done
else
  why[first]="$b/app/sandrift is missing: build first (cmake --build $b)"
fi
run battle_run "$tmp/battle_run.json" "$b/app/sandrift" --headless --bench --battle 5 --seed 1 --data-dir "$tmp/data" &&
  json_ok battle_run "$tmp/battle_run.json"
# A new player's whole campaign through the real scenes and the built-in service, wall time.
t0=$(date +%s%N)
campaign_s=""
if run campaign "$tmp/campaign.out" "$b/app/sandrift" --headless --campaign $battles --seed 1 --data-dir "$tmp/campaign"; then
  campaign_s=$(awk -v ns=$(( $(date +%s%N) - t0 )) 'BEGIN { printf "%.1f", ns / 1e9 }')
fi

bench() {  # FIELD of the first case named NAME (or NAME/...) of the battle benchmark
  [ -z "${why[battle]:-}" ] || return 0
  jq -r --arg n "$1" --arg f "$2" \
    '[.benchmarks[] | select(.name == $n or (.name | startswith($n + "/")))][0][$f] // empty' "$tmp/battle.json"
}
fig() {  # per second of the service benchmark's figure KEY (or its FIELD)
  [ -z "${why[server]:-}" ] || return 0
  jq -r --arg k "$1" --arg f "${2:-per_second}" '.figures[$k][$f] // empty' "$tmp/server.json"
}
skipped() {  # why the service benchmark left out the figures of KEY ("" when it did not)
  [ -z "${why[server]:-}" ] || return 0
  jq -r --arg k "$1" '.skipped[$k] // empty' "$tmp/server.json"
}
pg_skip=$(skipped pg)
[ -n "$pg_skip" ] && pg_skip="PostgreSQL rows skipped: $pg_skip"
pgbench_skip=$pg_skip
[ -z "$pgbench_skip" ] && [ -n "$(skipped pgbench)" ] && pgbench_skip="pgbench rows skipped: $(skipped pgbench)"
cluster_skip=$pgbench_skip
[ -z "$cluster_skip" ] && [ -n "$(skipped cluster)" ] && cluster_skip="HAProxy rows skipped: $(skipped cluster)"

row "figure" "measured" "held against"
row "--------------------------------------------------------" "--------------------------" "------------------------"
for s in 0 5 9; do
  value_row "stage $s headless, game s per wall s" ">= 30000 x" "$(bench "BM_FullStageHeadless/$s" game_s_per_wall_s)" "%.0f x" battle
done
# A frame's time as a share of a 60 Hz frame, beside its microseconds.
frame() { [ -n "$1" ] && awk -v u="$1" 'BEGIN { printf "%.1f %% (%.0f us)", u / 166.67, u }'; }
for n in FrameNullRenderer FrameInWindow; do
  label="90 monsters + 60 shots frame, null renderer"
  [ "$n" = FrameInWindow ] && label="90 monsters + 60 shots frame, window, SDL $SDL_VIDEODRIVER"
  value_row "$label" "<= 10 % of 16.7 ms" "$(frame "$(bench "BM_$n" real_time)")" "%s" battle
done
value_row "the same frame rasterised, SDL software renderer" "<= 50 % of 16.7 ms" \
  "$(frame "$(bench BM_FrameSoftwareRasterised real_time)")" "%s" battle
value_row "start to first drawn frame (best of $tries)" "< 1000 ms" "$best" "%d ms" first
pr=""
[ -z "${why[battle_run]:-}" ] && pr=$(jq -r '.bench.peak_rss_mb // empty' "$tmp/battle_run.json")
value_row "peak memory of a battle (stage 5)" "tracked, no goal" "$pr" "%.1f MB" battle_run
value_row "$battles-battle headless campaign, wall" "< 10 s" "$campaign_s" "%.1f s" campaign
# Each limit below is measured in turns with its figure (the bare exchange, RSA alone).
ratio_row "serverTime / bare, a connection per request, 16 clients" ">= 0.9" \
  "$(fig sqlite/serverTime/16)" "$(fig sqlite/serverTime/16 bare_per_second)" server
ratio_row "serverTime / bare, kept-open connections, 16 clients" ">= 0.5" \
  "$(fig sqlite/serverTime_kept/16)" "$(fig sqlite/serverTime_kept/16 bare_per_second)" server
ratio_row "SQLite paid draws / their statements on the store alone" ">= 0.8" \
  "$(fig sqlite/draw)" "$(fig sqlite/store_draw)" server
ratio_row "SQLite handshakes / RSA-2048 private ops, 16 threads" ">= 0.6" \
  "$(fig sqlite/handshake)" "$(fig sqlite/handshake rsa_per_second)" server
ratio_row "PostgreSQL paid draws / 1-row durable writes, 16" "reference, below 1" \
  "$(fig pg/draw)" "$(fig pg/floor)" server "$pg_skip"
ratio_row "PostgreSQL paid draws / pgbench, same statements" ">= 0.85" \
  "$(fig pg/draw)" "$(fig pg/pgbench_draw)" server "$pgbench_skip"
for n in 1 2 3; do
  ratio_row "paid draws via HAProxy, $n process(es) / pgbench" "share, same database" \
    "$(fig pg/cluster_draw/$n)" "$(fig pg/pgbench_draw)" server "$cluster_skip"
done
ratio_row "PostgreSQL handshakes / RSA-2048 private ops, 16 thr" ">= 0.6" \
  "$(fig pg/handshake)" "$(fig pg/handshake rsa_per_second)" server "$pg_skip"
for i in "${!notes[@]}"; do echo "[$((i + 1))] ${notes[$i]}"; done
exit $failed
