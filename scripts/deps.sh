#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velmo needs.
# As root it runs apt-get itself; otherwise it prints the exact command and stops.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev zlib1g-dev libogg-dev libtheora-dev
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core lame
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libpng-dev libjpeg-dev netpbm
  libopenmpt-dev libmpg123-dev gl-117-data
  clang libclang-rt-dev
  xvfb xauth libx11-dev xdotool openbox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

cmd="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Velmo needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo $cmd" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends "${missing[@]}"
