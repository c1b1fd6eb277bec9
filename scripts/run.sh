#!/usr/bin/env bash
# Builds the program and starts it on the default working folder (or the one given with
# --workdir DIR). Further arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(startup)
exec ./build/bin/velt-cli "${args[@]}"
