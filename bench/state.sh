#!/usr/bin/env bash
# The merge state benchmark, on generated run files (S=8 scorers, M bins):
#   1. Going on from a merge: the one-go merge of K+1 runs against the merge
#      of one more run into the state of the first K (--state-out, then the
#      state and the run as inputs), and against the merge of that one run
#      alone. Going on should cost about one run's reading, not K+1. The
#      report of the continued merge is checked to be the one-go report.
#   2. scoremerge-mpi: mpirun -n P scoremerge-mpi -j T against scoremerge
#      -j P*T on the same K files, the same threads in all; the reports are
#      checked to be equal.
# Each time is the best of REPEAT runs (default 3), files in the page cache.
#
# Usage: bench/state.sh [--quick]
#   --quick          small sets (M/10), to try the script
# Environment: BUILD_DIR (default build-bench), DATA_DIR (default
# /tmp/scoremerge-bench-state: about 1.6 GB, never inside the repository),
# REPEAT (default 3), K (default 64), P (default 4), T (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1
build=${BUILD_DIR:-build-bench}
data=${DATA_DIR:-/tmp/scoremerge-bench-state}
repeat=${REPEAT:-3}
k=${K:-64}
processes=${P:-4}
threads=${T:-3}
m=$((50000 / (quick == 1 ? 10 : 1)))

scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCOREMERGE_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target scoremerge_app gen_runs \
  >/dev/null
# Not a target where CMake found no MPI.
cmake --build "$build" -j "$(nproc)" --target scoremerge_mpi_app \
  >/dev/null 2>&1 || true
merge="$build/scoremerge"
gen="$build/bench/gen_runs"
# shellcheck source=bench/timing.sh
source bench/timing.sh

mkdir -p "$data"
dir="$data/K$((k + 1))_S8_M$m"
[ -f "$dir/MANIFEST" ] ||
  "$gen" --files $((k + 1)) --scorers 8 --entries "$m" --seed 1 --out "$dir"
mapfile -t files < <(awk '!/^#/ { print d "/" $1 }' d="$dir" "$dir/MANIFEST")
first=("${files[@]:0:k}")
last=${files[k]}
cat "${files[@]}" >/dev/null  # into the page cache
mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.0f", b / 1e6 }'; }

results="$data/results.md"
: >"$results"
row() { echo "$*" | tee -a "$results"; }
row "Machine: $(nproc) cores; $(date -u +%Y-%m-%d); best of $repeat; S=8, M=$m, one run $(mb "$last") MB"
row ""

"$merge" -q -j "$(nproc)" -f --state-out "$data/first.state" "${first[@]}"
row "State of K=$k runs: $(mb "$data/first.state") MB"
best "one-go merge of K+1" "$merge" -q -j "$(nproc)" -f -o "$data/one-go.txt" \
  "${files[@]}"
one_go=$best_s
best "state + one run" "$merge" -q -j "$(nproc)" -f -o "$data/went-on.txt" \
  "$data/first.state" "$last"
went_on=$best_s
cmp "$data/one-go.txt" "$data/went-on.txt" ||
  { echo "bench: the continued report differs from the one-go one" >&2; exit 1; }
best "the one run alone" "$merge" -q -j "$(nproc)" -f -o "$data/one.txt" "$last"
alone=$best_s
best "the state alone" "$merge" -q -j "$(nproc)" -f -o "$data/state.txt" \
  "$data/first.state"
state_alone=$best_s
row ""
row "| merge | s | x one run alone |"
row "|---|---|---|"
for pair in "one-go K+1 = $((k + 1)) runs:$one_go" \
  "state of K + 1 run:$went_on" "state of K alone:$state_alone" \
  "1 run alone:$alone"; do
  row "$(awk -v l="${pair%:*}" -v s="${pair##*:}" -v a="$alone" 'BEGIN {
    printf "| %s | %.3f | %.1f |", l, s, s / a }')"
done

if [ -x "$build/scoremerge-mpi" ] && command -v mpirun >/dev/null; then
  mpi=(mpirun --oversubscribe -n "$processes")
  if [ "$(id -u)" -eq 0 ]; then
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  fi
  total=$((processes * threads))
  best "scoremerge -j $total" "$merge" -q -j "$total" -f -o "$data/single.txt" \
    "${first[@]}"
  single=$best_s
  best "mpirun -n $processes -j $threads" "${mpi[@]}" "$build/scoremerge-mpi" \
    -q -j "$threads" -f -o "$data/mpi.txt" "${first[@]}"
  spread=$best_s
  cmp "$data/single.txt" "$data/mpi.txt" ||
    { echo "bench: the MPI report differs" >&2; exit 1; }
  row ""
  row "| K=$k runs, $total threads in all | s |"
  row "|---|---|"
  row "| scoremerge -j $total | $single |"
  row "| mpirun -n $processes scoremerge-mpi -j $threads | $spread |"
else
  row ""
  row "(scoremerge-mpi not built or mpirun missing: no MPI figures)"
fi
echo "(table also in $results)" >&2
