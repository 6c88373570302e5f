#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Usage: scripts/setup.sh [--tests]
set -euo pipefail

# The build includes the tests (the include check among them, in Python)
# and the benchmarks (one of which compares with SQLite); the test run also
# needs the X server, the tools the end-to-end tests drive, the mingw-w64
# cross compiler and clang for fuzzing.
build_pkgs=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
            libfltk1.3-dev libsdl2-dev valgrind libsqlite3-dev python3)
test_pkgs=(xvfb xauth xdotool imagemagick socat gcc-mingw-w64-i686 binutils-mingw-w64-i686
           clang-14 libclang-rt-14-dev)

want=("${build_pkgs[@]}")
if [ "${1:-}" = "--tests" ]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
