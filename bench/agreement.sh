#!/bin/bash
# How far the tables of a continued merge, of merged states and of
# scoremerge-mpi at 2-4 ranks stand from those of the one-go merge of the
# same runs, per column (bench/table_agreement.py), and whether the reports
# are the same. Usage: bench/agreement.sh BUILD SET_DIR...
# (SET_DIR: a folder of run_*.txt, as bench/run.sh generates them).
set -euo pipefail
build=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
for set in "$@"; do
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ls "$(realpath "$set")"/run_*.txt | sort >"$work/all.list"
  cd "$work"
  n=$(wc -l <all.list)
  head -n $((n / 2)) all.list >h1.list
  tail -n +$((n / 2 + 1)) all.list >h2.list
  split -n l/4 -d all.list q
  sm="$build/scoremerge -q -f -j 4"
  $sm --files-from all.list -o one.txt --csv one.csv
  $sm --files-from h1.list --state-out h1.state
  $sm --files-from h2.list --state-out h2.state
  for i in 0 1 2 3; do $sm --files-from q0$i --state-out q$i.state; done
  $sm h1.state --files-from h2.list -o continued.txt --csv continued.csv
  $sm h1.state h2.state -o states2.txt --csv states2.csv
  $sm q0.state q1.state q2.state q3.state -o states4.txt --csv states4.csv
  kinds="continued states2 states4"
  if [ -x "$build/scoremerge-mpi" ]; then
    for r in 2 3 4; do
      mpirun --oversubscribe --bind-to none -n $r "$build/scoremerge-mpi" \
        -q -f -j 1 --files-from all.list -o mpi$r.txt --csv mpi$r.csv
      kinds+=" mpi$r"
    done
  fi
  echo "== $(basename "$set"): $n runs"
  for kind in $kinds; do
    cmp -s one.txt $kind.txt && report=same || report=DIFFERS
    echo "-- $kind: report $report"
    python3 "$here/table_agreement.py" one.csv $kind.csv
  done
  cd - >/dev/null
  rm -rf "$work"
  trap - EXIT
done
