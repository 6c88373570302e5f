#!/usr/bin/env bash
# Builds every fuzz target with clang-14 and runs each for the given number of
# seconds (default 30) over a copy of its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-30}"
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"
status=0
while read -r name corpus; do
  [ -n "$name" ] || continue
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/ 2>/dev/null || true; fi
  echo "=== fuzz $name (${secs}s) ==="
  if ! build-fuzz/bin/"$name" -max_total_time="$secs" -print_final_stats=0 "$work" >"build-fuzz/$name.log" 2>&1; then
    tail -n 40 "build-fuzz/$name.log"; status=1
  fi
done < build-fuzz/targets.txt
exit $status
