#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs
# every test there; the first error of either stops the process that meets it, so a finding fails
# its test instead of scrolling past. Arguments go to ctest (e.g. -R Distribution); JOBS=N limits
# the parallel jobs of the build and of the tests (the default is every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
"$root/scripts/setup.sh"

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELT_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
cmake --build build-asan -j"${JOBS:-$(nproc)}"

# Leaks are errors too, with nothing suppressed: the suite meets no leak, ours or a library's.
# The programs the tests start (velt-cli, velt) inherit these settings.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

start=$(date +%s)
status=0
ctest --test-dir build-asan --output-on-failure -j"${JOBS:-$(nproc)}" "$@" || status=$?
echo "sanitized suite: $(( $(date +%s) - start )) s, ctest status $status"
exit $status
