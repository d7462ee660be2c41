#!/usr/bin/env bash
# Builds scoremerge and merges the three example runs, printing the report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target scoremerge_app >/dev/null
"$build/scoremerge" examples/run1.txt examples/run2.txt examples/run3.txt
