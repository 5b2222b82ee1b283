#!/usr/bin/env bash
# Builds the Debian package corvina_<version>_amd64.deb in the build folder (release build,
# no tests or benchmarks) and prints its path.
# Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
./scripts/install-deps.sh >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVINA_BUILD_TESTS=OFF \
  -DCORVINA_BUILD_BENCH=OFF >&2
cmake --build "$build" >&2
rm -f "$build"/corvina_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$PWD/$build"/corvina_*_amd64.deb
