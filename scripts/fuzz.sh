#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and fuzzes each
# one, all at once, for a bounded time starting from its seed corpus in
# fuzz/corpus/. Fails when a target finds a crash, a leak, a sanitizer
# report or an input slower than the time-out; the input that did it is
# left in build-fuzz/artifacts/ (add it to the seed corpus and write a
# regression test for it).
# Usage: scripts/fuzz.sh [seconds-per-target]      (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

# libFuzzer and the sanitizer runtimes come with clang's runtime package.
scripts/deps.sh clang-14 libclang-rt-14-dev
cxx=clang++-14
command -v "$cxx" >/dev/null || cxx=clang++

build=${FUZZ_BUILD_DIR:-build-fuzz}
# The bundled Geant4 stand-in, whatever the machine has installed.
CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCOREMERGE_GEANT4=OFF -DSCOREMERGE_FUZZ=ON -DSCOREMERGE_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

declare -A programs=()
for dir in fuzz/corpus/*/; do
  corpus=$(basename "$dir")
  # The corpus folder number goes with NumberFuzzer, index_match with
  # IndexMatchFuzzer, and so on.
  program=$(echo "$corpus" | sed -E 's/(^|_)([a-z])/\U\2/g')Fuzzer
  [ -x "$build/fuzz/$program" ] || {
    echo "scripts/fuzz.sh: no fuzz target $program for fuzz/corpus/$corpus" >&2
    exit 1
  }
  programs[$corpus]=$program
done

pids=()
for corpus in "${!programs[@]}"; do
  work=$build/corpus/$corpus
  artifacts=$build/artifacts/$corpus/
  mkdir -p "$work" "$artifacts"
  # New inputs go to the work folder; the seed corpus is only read.
  "$build/fuzz/${programs[$corpus]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$work" "fuzz/corpus/$corpus" >"$build/$corpus.log" 2>&1 &
  pids+=("$!:$corpus")
done

failed=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  corpus=${entry#*:}
  if wait "$pid"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build/$corpus.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz $corpus: ok, $runs executions in ${seconds}s"
  else
    echo "fuzz $corpus: FAILED; the end of its log ($build/$corpus.log):" >&2
    tail -n 40 "$build/$corpus.log" >&2
    failed=1
  fi
done
exit $failed
