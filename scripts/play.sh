#!/usr/bin/env bash
# Builds Velmo (optimised, no sanitizers) with its data pack and starts it from the run folder,
# which holds resource.dat and Default.ini. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF -DVELMO_BENCH=OFF \
      > build-release.configure.log 2>&1 || { cat build-release.configure.log; exit 1; }
cmake --build build-release -j"$jobs" --target velmo velmo_data
cd build-release/run
exec ../game/velmo "$@"
