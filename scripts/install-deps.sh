#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need. Idempotent:
# when every package is present it does nothing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config clang clang-format
  # window program and preview
  qt6-base-dev qt6-multimedia-dev qt6-image-formats-plugins qt6-svg-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # engine libraries (headers; the shared objects come as their dependencies)
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libopencore-amrnb-dev
  # manual pages, the package and its checks
  help2man lintian appstream man-db
  # the installed window read through the accessibility bus
  at-spi2-core gir1.2-atspi-2.0 dbus
  # tests
  libgtest-dev libgmock-dev desktop-file-utils parallel
  # the window's titles as an X server holds them
  xvfb xauth x11-utils
  # independent readers of what we write: GStreamer's demuxers (MPEG program streams, ASF too)
  # from Python, and the disc authoring tool; the distribution's ffmpeg, whose zscale (zimg)
  # makes the HDR reference clips
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gir1.2-gstreamer-1.0 python3-gi vcdimager
  ffmpeg
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ "$updated" = 0 ]; then
    $sudo apt-get update -qq
    updated=1
  fi
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"
# The sanitizer and fuzzer runtime of the clang that is installed, whichever version it is.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1)
install_missing "libclang-rt-${clang_major}-dev"
