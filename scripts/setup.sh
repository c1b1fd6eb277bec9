#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev googletest libbenchmark-dev
  libshp-dev                     # benchmarks only: the reference DBF library compared against
  python3 python3-dbfread python3-dbf   # independent readers used by the tests
  clang libclang-rt-14-dev       # fuzz targets (libFuzzer)
  qt6-base-dev libgl-dev         # desktop program, report layout, preview and printing
  qt6-translations-l10n          # Qt's own captions (OK, Cancel, the print preview) in Russian
  fonts-dejavu-core              # a font with Cyrillic for screens and reports without a desktop
  libgsf-1-dev                   # compound-file container of .xls workbooks
  libkainjow-mustache-dev        # report definitions
  python3-xlrd python3-xlwt poppler-utils   # independent readers of workbooks and PDFs
  xvfb xauth                     # screenshots of the desktop program in a virtual display
  dpkg-dev file                  # the Debian package: dpkg-shlibdeps finds the libraries' packages
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
