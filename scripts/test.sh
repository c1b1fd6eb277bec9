#!/usr/bin/env bash
# Builds everything and runs every test.
# JOBS=N limits the parallel jobs (the default is every core).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j"${JOBS:-$(nproc)}"
