#!/usr/bin/env bash
# Builds Velmo (optimised, no sanitizers) and starts it. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF -DVELMO_BENCH=OFF \
      > build-release.configure.log 2>&1 || { cat build-release.configure.log; exit 1; }
cmake --build build-release -j"$jobs" --target velmo
exec build-release/game/velmo "$@"
