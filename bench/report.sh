#!/usr/bin/env bash
# Runs every benchmark once, side by side, and prints one table: each figure beside what it is
# held against. Usage: bench/report.sh [BUILD_DIR]   (default: build; build it first)
set -euo pipefail
cd "$(dirname "$0")/.."
b=${1:-build}
for p in app/sandrift bench/battle/battle_bench bench/accountd/server_bench; do
  [ -x "$b/$p" ] || { echo "missing $b/$p: build first (cmake --build $b)" >&2; exit 2; }
done
command -v jq >/dev/null || { echo "bench/report.sh needs jq" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}

echo "running the battle benchmark ..." >&2
"$b/bench/battle/battle_bench" --benchmark_format=json >"$tmp/battle.json" 2>"$tmp/battle.err"
echo "running the service benchmark ..." >&2
"$b/bench/accountd/server_bench" --benchmark_format=json >"$tmp/server.json" 2>"$tmp/server.err"
echo "timing start-up and a battle ..." >&2
# Start to first drawn frame: the game opens its window, draws frame 1 and writes it out.
best=""
for _ in 1 2 3; do
  t0=$(date +%s%N)
  "$b/app/sandrift" --screenshot "$tmp/first.png" --frames 1 --data-dir "$tmp/data" >/dev/null 2>&1
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
"$b/app/sandrift" --headless --bench --battle 5 --seed 1 --data-dir "$tmp/data" >"$tmp/battle_run.json" 2>/dev/null
# The machine's RSA-2048 private-key operations per second: what a handshake costs at least.
rsa=$(openssl speed -seconds 2 rsa2048 2>/dev/null | awk '/^rsa 2048 bits/ {print $6}')

# The first case named NAME (or NAME/...) of a benchmark's JSON output, field FIELD.
bench() {
  jq -r --arg n "$2" --arg f "$3" \
    '[.benchmarks[] | select(.name == $n or (.name | startswith($n + "/")))][0][$f] // empty' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }
row() { printf '| %-47s | %18s | %-36s |\n' "$1" "$2" "$3"; }

row "figure" "measured" "held against"
row "-----------------------------------------------" "------------------" "------------------------------------"
for s in 0 5 9; do
  v=$(bench "$tmp/battle.json" "BM_FullStageHeadless/$s" game_s_per_wall_s)
  row "stage $s headless, game s per wall s" "$(printf '%.0f x' "$v")" ">= 5000 x"
done
for n in FrameNullRenderer FrameInWindow; do
  us=$(bench "$tmp/battle.json" "BM_$n" real_time)
  label="90 monsters + 60 shots frame, null renderer"
  [ "$n" = FrameInWindow ] && label="90 monsters + 60 shots frame, window, SDL $SDL_VIDEODRIVER"
  if [ -n "$us" ]; then
    row "$label" "$(awk -v u="$us" 'BEGIN { printf "%.1f %% (%.0f us)", u / 166.67, u }')" "<= 10 % of 16.7 ms"
  else
    row "$label" "n/a" "<= 10 % of 16.7 ms"
  fi
done
us=$(bench "$tmp/battle.json" BM_FrameSoftwareRasterised real_time)
label="the same frame rasterised, SDL software renderer"
if [ -n "$us" ]; then
  row "$label" "$(awk -v u="$us" 'BEGIN { printf "%.1f %% (%.0f us)", u / 166.67, u }')" "<= 50 % of 16.7 ms"
else
  row "$label" "n/a" "<= 50 % of 16.7 ms"
fi
row "start to first drawn frame (best of 3)" "$best ms" "< 1000 ms"
row "peak memory of a battle (stage 5)" "$(jq -r '.bench.peak_rss_mb' "$tmp/battle_run.json") MB" "tracked, no goal"
bare=$(bench "$tmp/server.json" BM_BareLoopbackExchange qps)
for n in ServerTime PaidSingleDraw; do
  q=$(bench "$tmp/server.json" "BM_$n" qps)
  row "service $n, share of bare loopback" "$(ratio "$q" "$bare")" "bare loopback = 1 ($(printf '%.0f' "${bare:-0}")/s)"
done
hs=$(jq -r '.benchmarks[] | select(.name | test("Handshake")) | .qps // empty' "$tmp/server.json" | head -n 1)
row "service handshakes, share of RSA-2048 signs" "$(ratio "$hs" "$rsa")" "RSA-2048 private ops = 1 (${rsa:-?}/s)"
