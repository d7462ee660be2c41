#!/usr/bin/env bash
# What the checks across runs cost: the merge of each set by the command as
# built (the checks on) against a build without them (SCOREMERGE_CHECKS=OFF:
# nothing gathered of a run for the checks, nothing checked), both Release,
# the same files and options, run by run alternated so that the machine's
# load falls on both alike. Each time is the fastest of REPEAT runs, with
# that run's peak RSS, beside the least CPU time (user and system) of a
# run, which the machine's load moves less; the reports of the two builds
# are checked to be the same bytes. The load average is printed before and
# after.
#
# Usage: bench/checks.sh [OPTION...]   options given to both, after -q -f
#   (for example --state-out /tmp/x.state, or -j 1)
# Environment: DATA_DIR (default /tmp/values-bench: a folder of run_*.txt
# files for each set), SETS (the folders, default the four bench sets),
# REPEAT (default 5), BUILD_DIR (default build-bench), NOCHECKS_DIR
# (default build-bench-nochecks) and JOBS (build jobs, default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

data=${DATA_DIR:-/tmp/values-bench}
sets=${SETS:-"K64_S8_M50000 K8_S8_M500000 K16_S1_M1000000 K20000_S1_M100"}
repeat=${REPEAT:-5}
with_dir=${BUILD_DIR:-build-bench}
without_dir=${NOCHECKS_DIR:-build-bench-nochecks}
jobs=${JOBS:-4}

build() {  # DIR CHECKS
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DSCOREMERGE_BUILD_TESTS=OFF \
    -DSCOREMERGE_CHECKS="$2" >/dev/null
  cmake --build "$1" -j "$jobs" --target scoremerge_app >/dev/null
}
build "$with_dir" ON
build "$without_dir" OFF

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# once BINARY OUT ARGS...: one timed merge; sets wall and cpu (user and
# system, s) and kb.
once() {
  local bin=$1 out=$2
  shift 2
  local start end
  rm -f "$out"
  start=$(date +%s%N)
  /usr/bin/time -v -o "$scratch/time.log" "$bin" -q -f -o "$out" "$@" \
    2>/dev/null >/dev/null || true
  end=$(date +%s%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.log")
  cpu=$(awk -F': ' '/(User|System) time/ { s += $2 } END { printf "%.2f", s }' \
    "$scratch/time.log")
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); options: ${*:-none}"
echo ""
echo "| set | with the checks s | without s | cost | CPU s with / without | peak RSS with / without MB |"
echo "|---|---|---|---|---|---|"
for set in $sets; do
  # Each set's files through a list, in name order: 20,000 names are too
  # many for a command line.
  find "$data/$set" -name 'run_*.txt' | LC_ALL=C sort >"$scratch/files.list"
  xargs cat <"$scratch/files.list" >/dev/null  # into the page cache
  inputs=(--files-from "$scratch/files.list")
  best_with="" best_without="" kb_with=0 kb_without=0 cpu_with="" cpu_without=""
  for _ in $(seq "$repeat"); do
    once "$with_dir/scoremerge" "$scratch/with.txt" "$@" "${inputs[@]}"
    if [ -z "$best_with" ] || awk -v a="$wall" -v b="$best_with" 'BEGIN { exit !(a < b) }'; then
      best_with=$wall kb_with=$kb
    fi
    if [ -z "$cpu_with" ] || awk -v a="$cpu" -v b="$cpu_with" 'BEGIN { exit !(a < b) }'; then
      cpu_with=$cpu
    fi
    once "$without_dir/scoremerge" "$scratch/without.txt" "$@" "${inputs[@]}"
    if [ -z "$best_without" ] || awk -v a="$wall" -v b="$best_without" 'BEGIN { exit !(a < b) }'; then
      best_without=$wall kb_without=$kb
    fi
    if [ -z "$cpu_without" ] || awk -v a="$cpu" -v b="$cpu_without" 'BEGIN { exit !(a < b) }'; then
      cpu_without=$cpu
    fi
  done
  cmp -s "$scratch/with.txt" "$scratch/without.txt" ||
    { echo "bench: the reports of $set differ between the builds" >&2; exit 1; }
  awk -v s="$set" -v a="$best_with" -v b="$best_without" -v ka="$kb_with" \
    -v kb="$kb_without" -v ca="$cpu_with" -v cb="$cpu_without" 'BEGIN {
      printf "| %s | %.2f | %.2f | %+.1f%% | %.2f / %.2f (%+.1f%%) | %.0f / %.0f |\n",
        s, a, b, 100 * (a - b) / b, ca, cb, 100 * (ca - cb) / cb, ka / 1024,
        kb / 1024 }'
done
echo ""
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
