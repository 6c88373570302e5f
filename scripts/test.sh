#!/usr/bin/env bash
# Builds the normal and the sanitizer trees and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
python3 scripts/check_includes.py
status=0
for kind in normal sanitize; do
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = sanitize ] && dir=build-asan
  echo "=== tests ($kind) ==="
  ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600 || status=1
done
if [ -x fuzz/run.sh ]; then fuzz/run.sh 30 || status=1; fi
exit $status
