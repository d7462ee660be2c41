#!/usr/bin/env bash
# Builds scoremerge and its manual page (not the tests, so that it needs
# only the build packages), and merges the three example runs, printing the
# report. Afterwards `man -l build/doc/scoremerge.1` shows the manual page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCOREMERGE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target scoremerge_app scoremerge_man \
  >/dev/null
"$build/scoremerge" examples/run1.txt examples/run2.txt examples/run3.txt
