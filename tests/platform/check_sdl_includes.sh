#!/usr/bin/env bash
# Fails when a source file outside the platform layer includes an SDL header, or when any source
# file reaches into another folder's headers by a relative path (#include "../...": a module's
# public headers are in its include/ folder, and tests reach its state through its test-support
# header). The platform's own tests (tests/platform/) drive SDL directly and are part of the layer.
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root"
sources=(--include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' --include='*.hpp'
         --exclude-dir='.git' --exclude-dir='build*')
status=0
found=$(grep -rlE "${sources[@]}" \
        '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL2/)?SDL[_.a-zA-Z0-9]*[>"]' . \
        | grep -vE '^\./(tests/)?platform/' || true)
if [ -n "$found" ]; then
  echo "SDL is included outside platform/:"
  echo "$found"
  status=1
else
  echo "SDL is included only in platform/"
fi

# Everywhere, the platform layer included.
found=$(grep -rlE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' . || true)
if [ -n "$found" ]; then
  echo "Headers of another folder included by a relative path:"
  echo "$found"
  status=1
else
  echo "No header of another folder is included by a relative path"
fi
exit $status
