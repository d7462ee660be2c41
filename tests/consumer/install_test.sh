#!/usr/bin/env bash
# Installs a build into a fresh prefix, checks that the headers installed
# are the libraries' interface and nothing else, then builds and runs a
# small program against that prefix alone, once through the CMake package
# and once through pkg-config, doc/library.md's minimal caller through
# pkg-config, and the README's example, which reads the examples through
# the installed reader, and checks what they print (the example: the
# examples' report). With the command built, the installed command and its
# manual page are checked too.
# Usage: install_test.sh BUILD_DIR WORK_DIR CXX [command] [manpage]
set -euo pipefail
build=$1 work=$2 cxx=$3
shift 3
with=" $* "
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

rm -rf "$work"
mkdir -p "$work"
# Nothing may come from the build tree or the environment's library path.
unset LD_LIBRARY_PATH
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

echo "installed headers"
# The record classes, their statistics and the number reading, and the
# reading and writing of score files; none of the headers private to the
# libraries and the programs built in their tree.
interface="FileData.hh
ScoreData.hh
ScoreFileError.hh
ScoreFileReader.hh
ScoreFileRun.hh
ScoreFileWriter.hh
ScoreNumber.hh
ScoreStatistics.hh
ScorerData.hh"
installed=$(find "$prefix/include/scoremerge" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
if [ "$installed" != "$interface" ]; then
  echo "installed in include/scoremerge:" $installed >&2
  echo "the interface is:" $interface >&2
  exit 1
fi
for private in "$here"/../../src/*.hh "$here"/../../src/*/*.hh; do
  name=${private##*/}
  if [ -n "$(find "$prefix" -name "$name")" ]; then
    echo "the private header $name is installed" >&2
    exit 1
  fi
done

echo "consumer through find_package"
cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log"
found=$(sed -n 's/^scoremerge_DIR:PATH=//p' "$work/cmake-build/CMakeCache.txt")
case $found in
"$prefix"/*) ;;
*)
  echo "the package was found at $found, not in $prefix" >&2
  exit 1
  ;;
esac
cmake --build "$work/cmake-build" >"$work/build.log"
# It writes a run into the working directory and reads it back.
(cd "$work" && "$work/cmake-build/consumer") >"$work/cmake.out"
diff -u "$here/expected.txt" "$work/cmake.out"

echo "consumer through pkg-config"
pcfile=$(find "$prefix" -name scoremerge.pc)
export PKG_CONFIG_PATH=${pcfile%/*}
read -r -a cflags <<<"$(pkg-config --cflags scoremerge)"
read -r -a libs <<<"$(pkg-config --libs scoremerge)"
read -r -a files_cflags <<<"$(pkg-config --cflags scoremerge-files)"
read -r -a files_libs <<<"$(pkg-config --libs scoremerge-files)"
libdir=$(pkg-config --variable=libdir scoremerge)
"$cxx" -std=c++17 -Wall -Wextra -Werror "${files_cflags[@]}" "$here/main.cc" \
  -o "$work/pc-consumer" "${files_libs[@]}" -Wl,-rpath,"$libdir"
(cd "$work" && "$work/pc-consumer") >"$work/pc.out"
diff -u "$here/expected.txt" "$work/pc.out"

echo "the minimal caller of doc/library.md through pkg-config"
readme=$here/../../doc/library.md
# The first C++ block after "A minimal caller", and the block after the
# "It prints:" that follows it.
awk '/^A minimal caller/ { found = 1 } found && /^```cpp$/ { inside = 1; next }
  inside && /^```$/ { exit } inside { print }' "$readme" >"$work/readme.cc"
awk '/^A minimal caller/ { found = 1 } found && /^It prints:$/ { prints = 1 }
  prints && /^```$/ { if (inside) exit; inside = 1; next } inside { print }' \
  "$readme" >"$work/readme-expected.txt"
grep -q 'first.file.Print' "$work/readme.cc"
grep -q 'Number of events processed' "$work/readme-expected.txt"
"$cxx" -std=c++17 -Wall -Wextra -Werror "${cflags[@]}" "$work/readme.cc" \
  -o "$work/readme-caller" "${libs[@]}" -Wl,-rpath,"$libdir"
"$work/readme-caller" >"$work/readme.out"
diff -u "$work/readme-expected.txt" "$work/readme.out"

echo "the library example of README.md through pkg-config"
# The C++ block after the "From a C++ program" heading, built as the README
# builds it, run on the examples as the README runs it.
awk '/^## From a C\+\+ program$/ { found = 1 } found && /^```cpp$/ { inside = 1; next }
  inside && /^```$/ { exit } inside { print }' "$here/../../README.md" \
  >"$work/merge.cc"
grep -q 'ScoreFileReader::Read' "$work/merge.cc"
"$cxx" -std=c++17 -Wall -Wextra -Werror "${files_cflags[@]}" "$work/merge.cc" \
  -o "$work/merge" "${files_libs[@]}" -Wl,-rpath,"$libdir"
(cd "$here/../.." && "$work/merge" examples/run1.txt examples/run2.txt \
  examples/run3.txt) >"$work/merge.out"
diff -u "$here/../../examples/expected-report.txt" "$work/merge.out"

if [[ $with == *" command "* ]]; then
  echo "installed command"
  # Found through its RPATH alone, from the prefix it was installed into.
  "$prefix/bin/scoremerge" --version >"$work/version.out"
  grep -q '^scoremerge [0-9]' "$work/version.out"
  "$prefix/bin/scoremerge" -q "$here/../../examples/run1.txt" >"$work/report.out"
  grep -q 'Number of events processed : 1000' "$work/report.out"
  echo "installed scoremerge-plot"
  "$prefix/bin/scoremerge-plot" --help >"$work/plot-help.out"
  grep -q '^usage: scoremerge-plot' "$work/plot-help.out"
fi

if [[ $with == *" manpage "* ]]; then
  echo "man scoremerge"
  MANPATH=$prefix/share/man MANWIDTH=80 man -P cat scoremerge \
    >"$work/man.out" 2>"$work/man.err"
  for option in --output --files-from --verbose --force --csv --json --quiet \
    --check --version --help; do
    grep -q -e "$option" "$work/man.out" || {
      echo "the manual page does not mention $option" >&2
      exit 1
    }
  done
  for section in "SCORE FILE FORMAT" "EXIT STATUS" "index-line    = index:"; do
    grep -q -e "$section" "$work/man.out" || {
      echo "the manual page lacks '$section'" >&2
      exit 1
    }
  done
fi
