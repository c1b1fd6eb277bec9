#!/usr/bin/env bash
# Builds the programs and starts the desktop program on the default working folder (or the one
# given with --workdir DIR). Further arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/bin/velt "$@"
