# Timing for the benchmark scripts, sourced by them: they set data (the
# directory for scratch files) and repeat (how many times to run each).
#
# best LABEL COMMAND...: runs the command REPEAT times; sets best_s (the
# wall seconds of the fastest run, timed to the nanosecond) and best_kb (its
# peak RSS, from /usr/bin/time -v).
best() {
  local label=$1
  shift
  best_s=""
  best_kb=""
  local log="$data/time.log"
  for _ in $(seq "$repeat"); do
    local start end wall kb
    start=$(date +%s%N)
    /usr/bin/time -v -o "$log" "$@" >/dev/null
    end=$(date +%s%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    if [ -z "$best_s" ] || awk -v a="$wall" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s=$wall
      best_kb=$kb
    fi
  done
  echo "  $label: ${best_s} s, $((best_kb / 1024)) MB" >&2
}

