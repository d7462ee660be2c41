#!/usr/bin/env bash
# Runs the README's library example on the examples, as the README runs it:
# it prints the report that examples/expected-report.txt holds, byte for
# byte the command's when the command is given; on a file that cannot be
# read it prints one line naming the file and fails, with nothing on
# standard output. With the command, every file of the parser's fuzz
# corpus (CORPUS, good and bad ones) is read by both: the same report, or
# the same line and a failure.
# Usage: readme_example.sh PROGRAM EXAMPLES WORK_DIR [SCOREMERGE CORPUS]
set -euo pipefail
program=$1 examples=$2 work=$3 command=${4:-} corpus=${5:-}
rm -rf "$work"
mkdir -p "$work"
cd "$examples/.."
runs=(examples/run1.txt examples/run2.txt examples/run3.txt)

"$program" "${runs[@]}" >"$work/report.txt"
diff -u examples/expected-report.txt "$work/report.txt"
if [ -n "$command" ]; then
  "$command" -q "${runs[@]}" >"$work/command.txt"
  cmp "$work/command.txt" "$work/report.txt"
fi

# A run cut off inside its last block.
head -c -20 examples/run2.txt >"$work/cut.txt"
status=0
"$program" examples/run1.txt "$work/cut.txt" >"$work/bad.out" 2>"$work/bad.err" ||
  status=$?
[ "$status" -ne 0 ] || { echo "a bad file gave status 0" >&2; exit 1; }
[ ! -s "$work/bad.out" ] || { echo "a bad file gave a report" >&2; exit 1; }
[ "$(wc -l <"$work/bad.err")" -eq 1 ] || { cat "$work/bad.err" >&2; exit 1; }
grep -q "^merge: $work/cut.txt:[0-9]*: " "$work/bad.err" || {
  cat "$work/bad.err" >&2
  exit 1
}
if [ -n "$command" ]; then
  # The same line as the command's, but for the program's name.
  "$command" examples/run1.txt "$work/cut.txt" 2>"$work/command.err" || true
  diff <(sed 's/^merge: //' "$work/bad.err") \
    <(sed 's/^scoremerge: //' "$work/command.err")
fi

if [ -n "$corpus" ]; then
  for file in "$corpus"/*; do
    lib=0 cmd=0
    "$program" "$file" >"$work/lib.out" 2>"$work/lib.err" || lib=$?
    "$command" -q "$file" >"$work/cmd.out" 2>"$work/cmd.err" || cmd=$?
    if [ "$lib" -eq 0 ] && [ "$cmd" -eq 0 ]; then
      cmp "$work/lib.out" "$work/cmd.out" || {
        echo "$file: another report than the command's" >&2
        exit 1
      }
    elif [ "$lib" -ne 0 ] && [ "$cmd" -eq 2 ]; then
      [ ! -s "$work/lib.out" ] || {
        echo "$file: a report and a failure" >&2
        exit 1
      }
      diff <(sed 's/^merge: //' "$work/lib.err") \
        <(sed 's/^scoremerge: //' "$work/cmd.err") || {
        echo "$file: another message than the command's" >&2
        exit 1
      }
    else
      echo "$file: status $lib, where the command's is $cmd" >&2
      exit 1
    fi
  done
fi
