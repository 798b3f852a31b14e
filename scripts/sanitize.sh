#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ and runs every
# test there; any memory fault, undefined behaviour or leak of our own fails the run. Too slow for CI:
# run it by hand after changes that touch memory. Extra arguments go to ctest (for example -R tst_batch).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
start=$SECONDS

bash scripts/install-deps.sh
sanitizers="-fsanitize=address,undefined"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers"
cmake --build build-sanitize -j2

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Only leaks that Qt and fontconfig make on purpose (caches kept until the process ends) are suppressed.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
status=0
(cd build-sanitize && ctest --output-on-failure -j2 "$@") || status=$?
echo "Sanitizer run took $((SECONDS - start)) s"
exit $status
