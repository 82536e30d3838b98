#!/usr/bin/env bash
# Configures and builds Wordlark into build/ (or $WORDLARK_BUILD_DIR) with
# Ninja. Extra arguments go to CMake. Incremental: run it again after edits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WORDLARK_BUILD_DIR:-$root/build}
type=${WORDLARK_BUILD_TYPE:-Release}
# Warnings become errors with WORDLARK_WERROR=ON in the environment.
werror=${WORDLARK_WERROR:-OFF}
# ccache, where installed, keeps rebuilds and other worktrees' builds short.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DWORDLARK_WERROR="$werror" "${launcher[@]}" "$@"
elif [ $# -gt 0 ]; then
  cmake "$build" "$@"
fi
cmake --build "$build" -- -j"$(nproc)"
