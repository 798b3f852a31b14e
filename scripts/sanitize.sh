#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ and runs every
# test there; any memory fault, undefined behaviour or leak fails the run (the tests leak nothing today,
# Qt included, so no leak is suppressed). Too slow for CI: about 3 to 7 minutes on two shared cores, most
# of it the build. Run it by hand after changes that touch memory. Extra arguments go to ctest (for
# example -R tst_batch).
set -euo pipefail
cd "$(dirname "$0")/.."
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
status=0
(cd build-sanitize && ctest --output-on-failure -j2 "$@") || status=$?
echo "Sanitizer run took $((SECONDS - start)) s"
exit $status
