#!/usr/bin/env bash
# Builds the simulator and starts the handheld DataTAC build with the example application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh normal
exec build/bin/orosim build/bin/hello.so "$@"
