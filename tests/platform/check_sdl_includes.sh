#!/usr/bin/env bash
# Fails when a source file outside the platform layer includes an SDL header. The platform's
# own tests (tests/platform/) drive SDL directly and are part of the layer.
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root"
found=$(grep -rlE --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' \
        --include='*.hpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL2/)?SDL[_.a-zA-Z0-9]*[>"]' \
        --exclude-dir='.git' --exclude-dir='build*' . \
        | grep -vE '^\./(tests/)?platform/' || true)
if [ -n "$found" ]; then
  echo "SDL is included outside platform/:"
  echo "$found"
  exit 1
fi
echo "SDL is included only in platform/"
