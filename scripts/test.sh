#!/usr/bin/env bash
# Checks that every C++ source is formatted as .clang-format has it, then
# builds everything and runs all tests, twice: a plain build in build/,
# where a compiler warning fails the build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/, where
# the first sanitizer report (a leak included) ends the program that made
# it and so fails its test.
# Usage: scripts/test.sh [plain|sanitize]...    (default: both, in order)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

# The tracked sources in a checkout, every source elsewhere (an unpacked
# release has no git metadata).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -- '*.cc' '*.hh')
else
  mapfile -t sources < <(find . -path ./build\* -prune -o \
    \( -name '*.cc' -o -name '*.hh' \) -print)
fi
unformatted=()
for source in "${sources[@]}"; do
  [ -f "$source" ] || continue
  clang-format --dry-run -Werror "$source" >/dev/null 2>&1 ||
    unformatted+=("$source")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "scripts/test.sh: not formatted (run clang-format -i on them):" \
    "${unformatted[*]}" >&2
  exit 1
fi

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(plain sanitize)
jobs=$(nproc)

for kind in "${kinds[@]}"; do
  case "$kind" in
    plain)
      build=${BUILD_DIR:-build}
      options=(-DSCOREMERGE_WERROR=ON)
      ;;
    sanitize)
      build=${SANITIZE_BUILD_DIR:-build-sanitize}
      # GCC raises false alarms under the instrumentation now and then, so
      # warnings stay warnings here; the plain build fails on each of them.
      options=(-DSCOREMERGE_SANITIZE=ON -DSCOREMERGE_WERROR=OFF)
      ;;
    *)
      echo "scripts/test.sh: unknown build '$kind' (plain or sanitize)" >&2
      exit 2
      ;;
  esac
  echo "== $kind build in $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSCOREMERGE_BUILD_TESTS=ON "${options[@]}" \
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
