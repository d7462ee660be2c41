#!/usr/bin/env bash
# The merge benchmark: on the same generated run files, side by side,
#   cat FILES > /dev/null           the read floor (files in the page cache)
#   scoremerge                      the default -j (one thread per CPU)
#   scoremerge -j 1                 one thread
#   scoremerge-nested-loop          the command with the reference merge,
#                                   the plain quadratic nested loops
# with wall time, entries per second, MB per second, peak RSS
# (/usr/bin/time -v) and the ratio of each time to the read floor. Each
# time is the best of REPEAT runs (default 3): the machine may be shared.
#
# Sets: K=8,16,32,64 files at M=50,000 bins (the first K files of one set of
# 64), and K=8 at M=5,000 and 500,000; S=8 scorers each; one big grid, K=16
# files of S=1 scorer of M=1,000,000 bins; and 20,000 files of one scorer of
# 100 bins, named through --files-from. The nested loop runs at M=5,000 only
# (K=8 and K=64); its time at M=50,000 is extrapolated by the square of the
# bins, (50,000 / 5,000)^2 = 100, which is what its quadratic matching costs
# and overstates only its linear part.
#
# Usage: bench/run.sh [--quick] [--targets]
#   --quick          small sets (M/10, 2,000 small files), to try the script
#   --targets        without the nested loop and the M=5,000 sets
# Environment: BUILD_DIR (default build-bench), DATA_DIR (default
# /tmp/scoremerge-bench: about 4.4 GB, never inside the repository),
# REPEAT (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
targets=0
for argument in "$@"; do
  case $argument in
    --quick) quick=1 ;;
    --targets) targets=1 ;;
    *) echo "bench: unknown argument $argument" >&2; exit 1 ;;
  esac
done
build=${BUILD_DIR:-build-bench}
data=${DATA_DIR:-/tmp/scoremerge-bench}
repeat=${REPEAT:-3}
cores=$(nproc)
scale=1
[ $quick -eq 1 ] && scale=10

scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCOREMERGE_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j "$cores" --target scoremerge_app \
  scoremerge_nested_loop gen_runs >/dev/null
merge="$build/scoremerge"
nested_merge="$build/scoremerge-nested-loop"
gen="$build/bench/gen_runs"

mkdir -p "$data"
need_kb=$(( 4500000 / scale ))
avail_kb=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
if [ "$avail_kb" -lt "$need_kb" ]; then
  echo "bench: $data has $((avail_kb / 1024)) MB free, needs $((need_kb / 1024)) MB" >&2
  exit 1
fi

# set_dir K M [S]: generates the set once (seeded, so always the same
# bytes); S=8 scorers unless given.
set_dir() {
  local scorers=${3:-8}
  local dir="$data/K$1_S${scorers}_M$2"
  if [ ! -f "$dir/MANIFEST" ]; then
    "$gen" --files "$1" --scorers "$scorers" --entries "$2" --seed 1 \
      --out "$dir" >/dev/null
  fi
  echo "$dir"
}

# best LABEL COMMAND...: sets best_s and best_kb (bench/timing.sh).
# shellcheck source=bench/timing.sh
source bench/timing.sh

declare -A seconds rss per_line

results="$data/results.md"
: >"$results"
row() { echo "$*" | tee -a "$results"; }

row "Machine: $cores cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo); $(date -u +%Y-%m-%d); best of $repeat"
row ""
row "| K | S | M | entry lines | MB | read floor s | default -j s | Mentries/s | MB/s | x floor | RSS MB | -j 1 s | x floor | RSS MB | nested s |"
row "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"

# measure K M DIR NESTED [S]: one table row; the files are DIR's first K,
# named to scoremerge through --files-from (20,000 names do not fit on one
# command line) and to cat through xargs.
measure() {
  local k=$1 m=$2 dir=$3 nested=$4 scorers=${5:-8}
  local lines bytes list="$data/files.list"
  awk -v k="$k" '!/^#/ && n < k { print d "/" $1; n++ }' d="$dir" "$dir/MANIFEST" >"$list"
  lines=$(awk -v k="$k" '!/^#/ && n < k { s += $2; n++ } END { print s }' "$dir/MANIFEST")
  bytes=$(awk -v k="$k" '!/^#/ && n < k { s += $3; n++ } END { print s }' "$dir/MANIFEST")
  echo "K=$k S=$scorers M=$m:" >&2
  xargs -a "$list" cat >/dev/null  # into the page cache
  best "read floor" xargs -a "$list" cat
  local floor=$best_s
  local out="$data/report.txt"
  best "default -j" "$merge" -q -f -o "$out" --files-from "$list"
  local all_s=$best_s all_kb=$best_kb
  cp "$out" "$data/report-default.txt"
  best "-j 1" "$merge" -q -j 1 -f -o "$out" --files-from "$list"
  local one_s=$best_s one_kb=$best_kb
  cmp -s "$out" "$data/report-default.txt" || { echo "bench: -j 1 report differs" >&2; exit 1; }
  local nested_s="-"
  if [ "$nested" = 1 ]; then
    local keep=$repeat
    repeat=1
    best "nested" "$nested_merge" -q -f -o "$data/nested.txt" --files-from "$list"
    repeat=$keep
    nested_s=$best_s
    cmp -s "$out" "$data/nested.txt" || { echo "bench: nested report differs" >&2; exit 1; }
  fi
  row "$(awk -v k="$k" -v s="$scorers" -v m="$m" -v l="$lines" -v b="$bytes" -v f="$floor" \
    -v a="$all_s" -v ak="$all_kb" -v o="$one_s" -v ok="$one_kb" -v n="$nested_s" 'BEGIN {
    printf "| %d | %d | %d | %d | %.0f | %.3f | %.2f | %.1f | %.0f | %.1f | %.0f | %.2f | %.1f | %.0f | %s |",
      k, s, m, l, b / 1e6, f, a, l / a / 1e6, b / 1e6 / a, a / f, ak / 1024,
      o, o / f, ok / 1024, n }')"
  per_line[$k,$m]=$(awk -v a="$all_s" -v l="$lines" 'BEGIN { printf "%.0f", a / l * 1e9 }')
  seconds[all,$k,$m]=$all_s
  seconds[one,$k,$m]=$one_s
  seconds[floor,$k,$m]=$floor
  seconds[nested,$k,$m]=$nested_s
  rss[all,$k,$m]=$all_kb
  rss[one,$k,$m]=$one_kb
}

m_small=$((5000 / scale))
m_mid=$((50000 / scale))
m_big=$((500000 / scale))

m_grid=$((1000000 / scale))
k_many=$((20000 / scale / 1))
[ $quick -eq 1 ] && k_many=2000

mid=$(set_dir 64 "$m_mid")
for k in 8 16 32 64; do measure "$k" "$m_mid" "$mid" 0; done
if [ $targets -eq 0 ]; then
  measure 8 "$m_small" "$(set_dir 8 "$m_small")" 1
  measure 64 "$m_small" "$(set_dir 64 "$m_small")" 1
fi
measure 8 "$m_big" "$(set_dir 8 "$m_big")" 0
measure 16 "$m_grid" "$(set_dir 16 "$m_grid" 1)" 0 1
measure "$k_many" 100 "$(set_dir "$k_many" 100 1)" 0 1

row ""
row "Targets (time against the read floor, at most 5x):"
target_row() {
  awk -v label="$1" -v a="${seconds[all,$2,$3]}" -v f="${seconds[floor,$2,$3]}" \
    -v o="${seconds[one,$2,$3]}" 'BEGIN {
    printf "- %s: %.1fx (%.3f s against %.3f s; -j 1 %.3f s)\n", label, a / f, a, f, o }' | tee -a "$results"
}
target_row "K=64 S=8 M=$m_mid" 64 "$m_mid"
target_row "K=8 S=8 M=$m_big" 8 "$m_big"
target_row "K=16 S=1 M=$m_grid" 16 "$m_grid"
target_row "$k_many files of 100 bins (default -j against -j 1 too)" "$k_many" 100
row ""
row "At K=64, M=$m_mid:"
ratio=$(( (m_mid / m_small) * (m_mid / m_small) ))
awk -v a="${seconds[all,64,$m_mid]}" -v f="${seconds[floor,64,$m_mid]}" 'BEGIN {
  printf "- within 5x of the read floor: %.1fx (%.3f s against %.3f s)\n", a / f, a, f }' | tee -a "$results"
if [ $targets -eq 0 ]; then
awk -v a="${seconds[all,64,$m_mid]}" -v n="${seconds[nested,64,$m_small]}" -v r="$ratio" -v m="$m_small" 'BEGIN {
  printf "- against the nested loop: %.0fx faster (nested %.1f s at M=%d times %d for the square of the bins = %.0f s, against %.3f s)\n", n * r / a, n, m, r, n * r, a }' | tee -a "$results"
fi
awk -v a="${rss[all,64,$m_mid]}" -v b="${rss[all,8,$m_mid]}" \
  -v c="${rss[one,64,$m_mid]}" -v d="${rss[one,8,$m_mid]}" 'BEGIN {
  printf "- peak RSS K=64 / K=8: %.2f with -j all (%.0f / %.0f MB), %.2f with -j 1 (%.0f / %.0f MB)\n", a / b, a / 1024, b / 1024, c / d, c / 1024, d / 1024 }' | tee -a "$results"
row "- time per entry line (default -j, ns): $(for key in 8,$m_mid 16,$m_mid 32,$m_mid 64,$m_mid 8,$m_big 16,$m_grid; do
  printf "K=%s M=%s %s; " "${key%,*}" "${key#*,}" "${per_line[$key]}"; done)"
echo "(table also in $results)" >&2
