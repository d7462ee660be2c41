#!/usr/bin/env bash
# Installs the Debian packages that one use of scoremerge needs and this
# machine lacks:
#   build  building the library and the command, and its manual page
#   test   build's, and what the tests use besides (GoogleTest, Open MPI,
#          valgrind, clang-format, matplotlib, locales)
#   plot   scoremerge-plot's matplotlib
# with any other package named after them (build when no use is named).
# As root it installs them with apt-get; otherwise it prints the one
# apt-get line that is needed and fails. When another apt-get or dpkg holds
# the package manager's lock, it says so in one line and waits for it, up
# to SCOREMERGE_APT_WAIT seconds (default 300).
# Usage: scripts/deps.sh [build|test|plot]... [package...]
set -euo pipefail

build=(cmake g++ make pkg-config libcli11-dev libfast-float-dev zlib1g-dev
  liblzma-dev libzstd-dev libbz2-dev libxxhash-dev help2man man-db)
plot=(python3 python3-matplotlib)
test=("${build[@]}" "${plot[@]}" libgtest-dev libopenmpi-dev openmpi-bin
  locales valgrind clang-format)

packages=()
use=
for argument in "$@"; do
  case "$argument" in
    build) packages+=("${build[@]}") use+=${use:+, }building ;;
    test) packages+=("${test[@]}") use+=${use:+, }testing ;;
    plot) packages+=("${plot[@]}") use+=${use:+, }plotting ;;
    *) packages+=("$argument") ;;
  esac
done
if [ -z "$use" ]; then
  packages=("${build[@]}" "${packages[@]}")
  use=building
fi

missing=()
for p in "${packages[@]}"; do
  case " ${missing[*]} " in *" $p "*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
    grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
line="apt-get install -y ${missing[*]}"

if [ "$(id -u)" -ne 0 ]; then
  echo "scoremerge: $use needs packages this machine lacks; install them" \
    "with: sudo $line" >&2
  exit 1
fi

# The locks that apt-get and dpkg take (fcntl locks, which /proc/locks
# lists by device and inode).
read -r -a locks <<<"${SCOREMERGE_APT_LOCKS:-/var/lib/dpkg/lock-frontend \
/var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
busy() {
  local lock id
  for lock in "${locks[@]}"; do
    id=$(stat -c '%Hd %Ld %i' "$lock" 2>/dev/null) || continue
    # shellcheck disable=SC2086
    id=$(printf '%02x:%02x:%s' $id)
    grep -q " $id " /proc/locks && return 0
  done
  return 1
}
wait=${SCOREMERGE_APT_WAIT:-300}
if busy; then
  echo "scoremerge: another apt-get or dpkg is running; waiting for it to" \
    "finish (at most $wait s)" >&2
  start=$SECONDS
  while busy; do
    if [ $((SECONDS - start)) -ge "$wait" ]; then
      echo "scoremerge: the package manager is still busy after $wait s;" \
        "once it is done, run: $line" >&2
      exit 1
    fi
    sleep 1
  done
fi

echo "scoremerge: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Should another apt-get start in between, apt-get itself waits for it.
apt=(apt-get -q -o "DPkg::Lock::Timeout=$wait")
if ! "${apt[@]}" install -y "${missing[@]}" >"$log" 2>&1; then
  if ! { "${apt[@]}" update && "${apt[@]}" install -y "${missing[@]}"; } \
    >"$log" 2>&1; then
    # Its errors, or its last lines when it names none.
    grep '^E: ' "$log" | sed 's/^E: /scoremerge: apt-get: /' >&2 ||
      tail -n 5 "$log" >&2
    exit 1
  fi
fi
