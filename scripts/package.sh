#!/usr/bin/env bash
# Builds, then makes the Debian package build/velt-st_<version>-1_<arch>.deb (cpack -G DEB; its
# library dependencies come from dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
"$(pwd)/scripts/build.sh"
cd build
cpack -G DEB
