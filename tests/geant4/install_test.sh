#!/usr/bin/env bash
# Builds the project against an installed Geant4 laid out like a real one
# (this folder's CMakeLists.txt: libG4global needing libG4clhep, no RPATH,
# a CMake package), with nothing of Geant4 on the loader's path, as when a
# user passes only -DGeant4_DIR and has not sourced Geant4's environment
# script (Geant4's targets as Geant4::G4global, and again as plain
# G4global). Then:
#   - the command in the build tree runs and gives the examples' report;
#   - the manual page is made;
#   - installed, the consumer (both ways), the command and the page work
#     (tests/consumer/install_test.sh);
#   - a build tree whose command cannot find its libraries on its own
#     (-DCMAKE_SKIP_BUILD_RPATH=ON) still makes the page;
#   - a help2man that fails costs the page, with a warning, not the build,
#     and the install goes on without the page.
# Usage: install_test.sh SOURCE_DIR WORK_DIR CXX [manpage]
set -euo pipefail
source=$1 work=$2 cxx=$3
with=" ${4:-} "
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

rm -rf "$work"
mkdir -p "$work"
unset LD_LIBRARY_PATH
fail() {
  echo "$*" >&2
  exit 1
}

# Geant4 lies outside the project's trees, as it does on a user's machine.
outside=$(mktemp -d "${TMPDIR:-/tmp}/scoremerge-geant4.XXXXXX")
trap 'rm -rf "$outside"' EXIT

# install_geant4 PREFIX NAMESPACE: builds and installs the stand-in Geant4.
install_geant4() {
  local prefix=$1 namespace=$2 log=$work/geant4-${2%::}
  echo "Geant4 installed into $prefix (targets ${namespace}G4global)"
  cmake -S "$here" -B "$log-build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Release -DSCOREMERGE_G4STANDIN="$source/g4standin" \
    -DGEANT4_TARGET_PREFIX="$namespace" >"$log-configure.log"
  cmake --build "$log-build" -j "$jobs" >"$log-build.log"
  cmake --install "$log-build" --prefix "$prefix" >"$log-install.log"
  local global
  global=$(find "$prefix" -name libG4global.so)
  readelf -d "$global" | grep -q 'NEEDED.*libG4clhep' ||
    fail "libG4global.so does not need libG4clhep.so"
  if readelf -d "$global" "${global%/*}/libG4clhep.so" |
    grep -qE 'RPATH|RUNPATH'; then
    fail "the installed Geant4 carries an RPATH"
  fi
}

# build_against PREFIX BUILD: configures and builds the project against the
# Geant4 installed in PREFIX, and checks the command in the build tree.
build_against() {
  local prefix=$1 build=$2 package
  echo "scoremerge built against it in $build"
  package=$(dirname "$(find "$prefix" -name Geant4Config.cmake)")
  cmake -S "$source" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCOREMERGE_GEANT4=ON \
    -DGeant4_DIR="$package" -DSCOREMERGE_BUILD_TESTS=OFF \
    -DSCOREMERGE_BUILD_BENCH=OFF >"$build.configure.log"
  grep -q 'scoremerge: using Geant4 11.4.0' "$build.configure.log" ||
    fail "the build does not use the installed Geant4"
  cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 ||
    fail "the build failed: $(tail -5 "$build.build.log")"
  echo "the command in the build tree"
  "$build/scoremerge" -q "$examples/run1.txt" "$examples/run2.txt" \
    "$examples/run3.txt" >"$build.report.txt"
  diff -u "$examples/expected-report.txt" "$build.report.txt"
}

examples=$source/examples
build=$work/build
install_geant4 "$outside/geant4" Geant4::
build_against "$outside/geant4" "$build"

page=$build/doc/scoremerge.1
if [[ $with == *" manpage "* ]]; then
  [ -s "$page" ] || fail "no manual page: $(cat "$build.build.log")"
  installed=(command manpage)
else
  installed=(command)
fi

echo "installed"
bash "$source/tests/consumer/install_test.sh" "$build" "$work/install" \
  "$cxx" "${installed[@]}"

echo "against a Geant4 whose targets have no namespace"
install_geant4 "$outside/geant4-plain" ""
build_against "$outside/geant4-plain" "$work/build-plain"
bash "$source/tests/consumer/install_test.sh" "$work/build-plain" \
  "$work/install-plain" "$cxx" "${installed[@]}"

[[ $with == *" manpage "* ]] || exit 0

echo "a command that cannot find its libraries in the build tree"
cmake -S "$source" -B "$build" -DCMAKE_SKIP_BUILD_RPATH=ON >/dev/null
rm -f "$page"
cmake --build "$build" -j "$jobs" >"$work/norpath.log" 2>&1 ||
  fail "the build failed: $(tail -5 "$work/norpath.log")"
if "$build/scoremerge" --version >/dev/null 2>&1; then
  fail "the command runs without its RPATH; this case shows nothing"
fi
[ -s "$page" ] || fail "no manual page: $(cat "$work/norpath.log")"

echo "a help2man that fails"
printf '#!/bin/sh\necho "help2man: cannot get --help info" >&2\nexit 1\n' \
  >"$work/help2man"
chmod +x "$work/help2man"
cmake -S "$source" -B "$build" -DHELP2MAN="$work/help2man" >/dev/null
rm -f "$page"
cmake --build "$build" -j "$jobs" >"$work/nopage.log" 2>&1 ||
  fail "a failed manual page fails the build: $(tail -5 "$work/nopage.log")"
grep -q 'no manual page made: help2man failed' "$work/nopage.log" ||
  fail "no warning of the missing page: $(cat "$work/nopage.log")"
[ ! -e "$page" ] || fail "a page was left by the failed help2man"
cmake --install "$build" --prefix "$work/nopage" >"$work/nopage-install.log"
[ -x "$work/nopage/bin/scoremerge" ] || fail "the command was not installed"
[ ! -e "$work/nopage/share/man/man1/scoremerge.1" ] ||
  fail "a manual page was installed"
