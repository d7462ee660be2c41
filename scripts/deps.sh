#!/usr/bin/env bash
# Installs the Debian packages the build needs that this machine lacks.
# As root it installs them with apt-get; otherwise it prints the one
# apt-get line that is needed and fails.
# Usage: scripts/deps.sh [extra-package...]
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libcli11-dev libfast-float-dev
  zlib1g-dev liblzma-dev libzstd-dev libbz2-dev libxxhash-dev libopenmpi-dev
  openmpi-bin help2man man-db python3 python3-matplotlib locales valgrind
  clang-format "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "scoremerge: missing build packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "scoremerge: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -q "${missing[@]}" >/dev/null; then
  apt-get update -q >/dev/null
  apt-get install -y -q "${missing[@]}" >/dev/null
fi
