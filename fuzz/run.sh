#!/usr/bin/env bash
# Builds every fuzz target with clang-14 and runs each for the given number of
# seconds (default 30) over a copy of its seed corpus, about half as many at a
# time as there are processors, each with its own log. Fails when any fails.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-30}"
jobs="${ORO_FUZZ_JOBS:-$(( $(nproc) / 2 ))}"
[ "$jobs" -ge 1 ] || jobs=1
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"

# One target: its corpus copy, its log, and its status file.
run_one() {
  local name="$1" corpus="$2" work="build-fuzz/corpus/$1"
  mkdir -p "$work"
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/ 2>/dev/null || true; fi
  if build-fuzz/bin/"$name" -max_total_time="$secs" -print_final_stats=0 "$work" >"build-fuzz/$name.log" 2>&1; then
    echo ok >"build-fuzz/$name.status"
  else
    echo failed >"build-fuzz/$name.status"
  fi
}

names=()
pids=()
while read -r name corpus; do
  [ -n "$name" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  rm -f "build-fuzz/$name.status"
  echo "=== fuzz $name (${secs}s) ==="
  run_one "$name" "$corpus" </dev/null &
  names+=("$name")
  pids+=("$!")
done < build-fuzz/targets.txt
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
for name in "${names[@]}"; do
  if [ "$(cat "build-fuzz/$name.status" 2>/dev/null)" != ok ]; then
    echo "=== fuzz $name failed (build-fuzz/$name.log) ==="
    tail -n 40 "build-fuzz/$name.log"
    status=1
  fi
done
exit $status
