#!/usr/bin/env bash
# Installs the Debian packages the build, the product and the tests need, when any is missing.
# With --tests, also what only the tests use (Chromium and Firefox for the browser tests, Caddy as
# the reverse proxy in front of the host, sshd for the tunnel, xinput to read the pointer's
# buttons); other
# arguments name further packages (the side-by-side benchmark's ffmpeg, x11vnc, websockify and
# novnc).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev clang-tidy cppcheck
  libjpeg62-turbo-dev libturbojpeg0-dev libyuv-dev nlohmann-json3-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-damage0-dev
  libxcb-xfixes0-dev libxcb-xinput-dev libxcb-xkb-dev libxcb-res0-dev
  libxkbcommon-x11-dev libx11-dev libx11-xcb-dev
  libsystemd-dev libpipewire-0.3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xkb-data x11-xkb-utils x11-xserver-utils xterm x11-apps
  libwayland-dev wayland-protocols libxkbcommon-dev
  mutter pipewire pipewire-bin wireplumber dbus-daemon sway xwayland
  nodejs
)
for argument in "$@"; do
  if [ "$argument" = --tests ]; then packages+=(chromium firefox-esr caddy openssh-server openssh-client xinput); else packages+=("$argument"); fi
done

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

# sway refuses to run as root: run as root, the wlroots layer's tests start it as this user.
if [ "$(id -u)" -eq 0 ] && ! id quillfen-test >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin quillfen-test
fi

# Node.js from the machine's apt sources brings npm with it.
command -v npm >/dev/null || { echo "npm is missing: install the nodejs package that brings it" >&2; exit 1; }
