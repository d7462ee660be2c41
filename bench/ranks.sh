#!/usr/bin/env bash
# The ranks benchmark, on the K=64, S=8, M=50,000 set of bench/run.sh:
#   1. One level of the ranks' combine (bench/combine_step, without MPI):
#      the merged part of all 64 runs (a state of 400,008 entries) written
#      in the form the ranks exchange, read back and merged on into a
#      result of the same bins, at T threads; and the same with the state's
#      text, as the ranks exchanged it before.
#   2. Interleaved, best of REPEAT rounds: scoremerge -j P*T against
#      mpirun -n P scoremerge-mpi -j T (and -n 2 -j P*T/2) on the 64 files;
#      reading the state of the 64 runs (--check) at -j 1 and at the
#      default -j. With OLD set (a directory holding an older scoremerge
#      and scoremerge-mpi), the older mpirun -n P as well.
#   3. Every output (report, CSV, JSON, state) of mpirun -n 1 to 4 compared
#      byte for byte with OLD's at the same -n, or, without OLD, the report
#      with that of scoremerge.
# The load average is printed before and after.
#
# Usage: bench/ranks.sh
# Environment: BUILD_DIR (default build-bench), DATA_DIR (default
# /tmp/scoremerge-bench; the set is generated there if it is missing),
# REPEAT (default 5), P (default 4), T (default 3), OLD.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
data=${DATA_DIR:-/tmp/scoremerge-bench}
repeat=${REPEAT:-5}
processes=${P:-4}
threads=${T:-3}
old=${OLD:-}

scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCOREMERGE_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j 8 --target scoremerge_app scoremerge_mpi_app \
  combine_step gen_runs >/dev/null
merge="$build/scoremerge"
mpi_merge="$build/scoremerge-mpi"
command -v mpirun >/dev/null || { echo "ranks: no mpirun" >&2; exit 1; }
mpi=(mpirun --oversubscribe)
if [ "$(id -u)" -eq 0 ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi

set_dir="$data/K64_S8_M50000"
[ -f "$set_dir/MANIFEST" ] ||
  "$build/bench/gen_runs" --files 64 --scorers 8 --entries 50000 --seed 1 \
    --out "$set_dir"
mapfile -t files < <(awk '!/^#/ { print d "/" $1 }' d="$set_dir" \
  "$set_dir/MANIFEST")
scratch=$(mktemp -d "$data/ranks.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cat "${files[@]}" >/dev/null  # into the page cache
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "Machine: $(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC'); load average $(load)"
state="$scratch/k64.state"
"$merge" -q -f --state-out "$state" "${files[@]}" 2>/dev/null
echo "State of the 64 runs: $(grep -c '^entry' "$state") entries, $(stat -c %s "$state") bytes"
echo
echo "One level of the combine, best of $repeat, at -j $threads and -j $(nproc):"
"$build/bench/combine_step" "$state" "$threads" "$repeat"
"$build/bench/combine_step" "$state" "$(nproc)" "$repeat"

# Interleaved rounds: each command once a round, the best of each kept.
total=$((processes * threads))
labels=("scoremerge -j $total"
  "mpirun -n $processes scoremerge-mpi -j $threads"
  "mpirun -n 2 scoremerge-mpi -j $((total / 2))"
  "read the state, -j 1 (--check)"
  "read the state, default -j (--check)")
commands=("$merge -q -f -j $total -o $scratch/out.txt ${files[*]}"
  "${mpi[*]} -n $processes $mpi_merge -q -f -j $threads -o $scratch/out.txt ${files[*]}"
  "${mpi[*]} -n 2 $mpi_merge -q -f -j $((total / 2)) -o $scratch/out.txt ${files[*]}"
  "$merge -q -j 1 --check $state"
  "$merge -q --check $state")
if [ -n "$old" ]; then
  labels+=("older: mpirun -n $processes scoremerge-mpi -j $threads")
  commands+=("${mpi[*]} -n $processes $old/scoremerge-mpi -q -f -j $threads -o $scratch/out.txt ${files[*]}")
fi
best=()
for ((round = 0; round < repeat; ++round)); do
  for i in "${!commands[@]}"; do
    start=$(date +%s%N)
    ${commands[$i]} >/dev/null 2>&1
    end=$(date +%s%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [ -z "${best[$i]:-}" ] ||
      awk -v a="$wall" -v b="${best[$i]}" 'BEGIN { exit !(a < b) }'; then
      best[$i]=$wall
    fi
  done
done
echo
echo "| interleaved, best of $repeat | s |"
echo "|---|---|"
for i in "${!commands[@]}"; do echo "| ${labels[$i]} | ${best[$i]} |"; done
awk -v a="${best[3]}" -v b="${best[4]}" \
  'BEGIN { printf "Reading the state: %.1f times faster at the default -j\n", a / b }'

echo
differ=0
"$merge" -q -f -o "$scratch/single.txt" "${files[@]}" 2>/dev/null
for n in 1 2 3 4; do
  outputs() {
    echo -q -f -j "$threads" -o "$1.txt" --csv "$1.csv" --json "$1.json" \
      --state-out "$1.state"
  }
  # shellcheck disable=SC2046
  "${mpi[@]}" -n "$n" "$mpi_merge" $(outputs "$scratch/new$n") "${files[@]}" \
    >/dev/null 2>&1
  if [ -n "$old" ]; then
    # shellcheck disable=SC2046
    "${mpi[@]}" -n "$n" "$old/scoremerge-mpi" $(outputs "$scratch/old$n") \
      "${files[@]}" >/dev/null 2>&1
    for suffix in txt csv json state; do
      # A state of another format version is another state.
      if [ "$suffix" = state ] && [ "$(head -1 "$scratch/old$n.state")" != \
        "$(head -1 "$scratch/new$n.state")" ]; then
        echo "-n $n: states of format versions $(head -1 "$scratch/old$n.state" |
          cut -d' ' -f2) and $(head -1 "$scratch/new$n.state" | cut -d' ' -f2), not compared"
        continue
      fi
      cmp -s "$scratch/old$n.$suffix" "$scratch/new$n.$suffix" ||
        { echo "DIFFER: -n $n .$suffix"; differ=1; }
    done
  else
    cmp -s "$scratch/single.txt" "$scratch/new$n.txt" ||
      { echo "DIFFER: -n $n report"; differ=1; }
  fi
done
[ "$differ" -eq 0 ] && echo "Outputs of mpirun -n 1 to 4: the same bytes${old:+ as those of the older build}"
echo "Load average at the end: $(load)"
exit "$differ"
