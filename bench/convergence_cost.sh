#!/usr/bin/env bash
# What --check-convergence adds to a merge: each set merged without and with
# the checks, alternately, REPEAT times (default 5), the best wall time, the
# best CPU time (user + system) and the peak RSS of each, and the share the
# checks add. Alternating and taking the best of each keeps most of a shared
# machine's load out of the comparison; the load averages before and after
# are printed with the figures.
#
# Usage: bench/convergence_cost.sh SCOREMERGE SET...
#   SET    a folder of run_*.txt files, merged in the order of their names,
#          or a file that lists run files one a line (--files-from)
# Environment: JOBS (-j given to every merge; default none, the command's
# own), REPEAT (default 5), OUT (scratch folder, default a fresh one under
# /tmp), TABLES=1 (or csv) to write the CSV table too, TABLES=json the JSON
# table, TABLES=both the two (their convergence columns in each merge with
# the checks).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 SCOREMERGE SET..." >&2
  exit 1
fi
merge=$1
shift
repeat=${REPEAT:-5}
case ${TABLES:-0} in
  0 | 1 | csv | json | both) ;;
  *)
    echo "$0: TABLES is 0, 1, csv, json or both, not $TABLES" >&2
    exit 1
    ;;
esac
if [ -n "${OUT:-}" ]; then
  out=$OUT
  mkdir -p "$out"
else
  # A folder of its own, removed at the end: the tables of a large set
  # take gigabytes.
  out=$(mktemp -d /tmp/convergence-cost.XXXXXX)
  trap 'rm -rf "$out"' EXIT
fi
jobs=()
[ -n "${JOBS:-}" ] && jobs=(-j "$JOBS")
tables=()
case ${TABLES:-0} in
  1 | csv) tables=(--csv "$out/table.csv") ;;
  json) tables=(--json "$out/table.json") ;;
  both) tables=(--csv "$out/table.csv" --json "$out/table.json") ;;
esac

# one SET CHECKS...: merges the set once; prints "wall cpu kb".
one() {
  local set=$1
  shift
  local inputs
  if [ -d "$set" ]; then
    inputs=("$set"/run_*.txt)
  else
    inputs=(--files-from "$set")
  fi
  /usr/bin/time -f "%e %U %S %M" -o "$out/time" "$merge" -q -f "${jobs[@]}" \
    -o "$out/report.txt" "${tables[@]}" "$@" "${inputs[@]}" 2>"$out/stderr" ||
    {
      cat "$out/stderr" >&2
      exit 1
    }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$out/time"
}

# smaller A B: the smaller number (B when A is empty).
smaller() {
  awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); best of $repeat, alternated${JOBS:+, -j $JOBS}${tables:+, tables ${TABLES}}"
printf '%-24s %17s %8s %17s %8s %19s\n' set "wall s (w/o, w)" share \
  "cpu s (w/o, w)" share "peak MB (w/o, w)"
for set in "$@"; do
  wall0="" wall1="" cpu0="" cpu1="" kb0="" kb1=""
  for _ in $(seq "$repeat"); do
    read -r w c k < <(one "$set")
    wall0=$(smaller "$wall0" "$w")
    cpu0=$(smaller "$cpu0" "$c")
    kb0=$(smaller "$kb0" "$k")
    read -r w c k < <(one "$set" --check-convergence)
    wall1=$(smaller "$wall1" "$w")
    cpu1=$(smaller "$cpu1" "$c")
    kb1=$(smaller "$kb1" "$k")
  done
  awk -v name="$(basename "$set")" -v w0="$wall0" -v w1="$wall1" \
    -v c0="$cpu0" -v c1="$cpu1" -v k0="$kb0" -v k1="$kb1" 'BEGIN {
      printf "%-24s %8.2f %8.2f %+7.1f%% %8.2f %8.2f %+7.1f%% %9.0f %9.0f\n",
        name, w0, w1, 100 * (w1 - w0) / w0, c0, c1, 100 * (c1 - c0) / c0,
        k0 / 1024, k1 / 1024 }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
