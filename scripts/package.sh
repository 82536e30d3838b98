#!/usr/bin/env bash
# Builds the Debian package of Wordlark into build/ (or $WORDLARK_BUILD_DIR):
# installs what building needs, builds, and runs CPack.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WORDLARK_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"
cd "$build"
cpack -G DEB
