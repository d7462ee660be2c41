#!/usr/bin/env bash
# Checks that every C++ source is formatted as .clang-format has it, then
# builds and runs the tests in one or more kinds of build:
#   plain     build/: everything, where a compiler warning fails the build;
#   sanitize  build-sanitize/: everything, with AddressSanitizer and
#             UndefinedBehaviorSanitizer, where the first sanitizer report
#             (a leak included) ends the program that made it and so fails
#             its test;
#   tsan      build-tsan/: the tests that start threads (ctest label
#             threads), with ThreadSanitizer, where the first report of a
#             data race, a lock-order inversion or a misused lock fails.
# The builds use the bundled Geant4 stand-in (SCOREMERGE_GEANT4=OFF), so
# that a Geant4 installed on the machine does not change what is tested;
# outside CI, SCOREMERGE_GEANT4=AUTO or ON in the environment lets them use
# it. For the inner loop, leave out the slow packaging tests in a build you
# have: ctest --test-dir build -LE packaging.
# Usage: scripts/test.sh [plain|sanitize|tsan]...   (default: all, in order)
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
[ ${#kinds[@]} -eq 0 ] && kinds=(plain sanitize tsan)
jobs=$(nproc)
geant4=${SCOREMERGE_GEANT4:-OFF}
[ "${CI:-}" = true ] && geant4=OFF

for kind in "${kinds[@]}"; do
  selection=()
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
    tsan)
      build=${TSAN_BUILD_DIR:-build-tsan}
      # As in the sanitized build, the plain build fails on each warning.
      options=(-DSCOREMERGE_TSAN=ON -DSCOREMERGE_WERROR=OFF)
      selection=(-L threads)
      ;;
    *)
      echo "scripts/test.sh: unknown build '$kind' (plain, sanitize or tsan)" >&2
      exit 2
      ;;
  esac
  echo "== $kind build in $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSCOREMERGE_GEANT4="$geant4" -DSCOREMERGE_BUILD_TESTS=ON "${options[@]}" \
    >/dev/null
  cmake --build "$build" -j "$jobs"
  (
    if [ "$kind" = sanitize ]; then
      export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
      export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    fi
    if [ "$kind" = tsan ]; then
      export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    fi
    ctest --test-dir "$build" --output-on-failure -j "$jobs" \
      "${selection[@]}"
  )
done
