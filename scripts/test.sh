#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the system
# tests (each starts its own desktop session) one at a time, then the unit
# and integration tests in parallel. Extra arguments go to CMake when the
# build folder is first configured (see scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WORDLARK_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"
cd "$build"
status=0
ctest --output-on-failure -L system || status=$?
ctest --output-on-failure -j"$(nproc)" -LE system || status=$?
exit $status
