#!/usr/bin/env bash
# Builds everything and runs all tests, twice: a plain build in build/ and
# a build with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/, where the first sanitizer report (a leak included) ends
# the program that made it and so fails its test.
# Usage: scripts/test.sh [plain|sanitize]...    (default: both, in order)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(plain sanitize)
jobs=$(nproc)

for kind in "${kinds[@]}"; do
  case "$kind" in
    plain)
      build=${BUILD_DIR:-build}
      options=()
      ;;
    sanitize)
      build=${SANITIZE_BUILD_DIR:-build-sanitize}
      options=(-DSCOREMERGE_SANITIZE=ON)
      ;;
    *)
      echo "scripts/test.sh: unknown build '$kind' (plain or sanitize)" >&2
      exit 2
      ;;
  esac
  echo "== $kind build in $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" \
    >/dev/null
  cmake --build "$build" -j "$jobs"
  (
    if [ "$kind" = sanitize ]; then
      export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
      export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    fi
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
  )
done
