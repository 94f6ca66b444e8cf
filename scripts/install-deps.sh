#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any named as arguments, when any
# is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libturbojpeg0-dev libyuv-dev nlohmann-json3-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-damage0-dev
  libxcb-xfixes0-dev libxcb-keysyms1-dev libxcb-xinput-dev libx11-dev libx11-xcb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
