#!/bin/sh
# The whole test suite on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.  Any report aborts the program that made it, so
# a test that triggers one fails.
set -eu
cd "$(dirname "$0")/.."

. .ci/packages.sh
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev

build="${BUILD_DIR:-build-sanitize}"
# Leaks are errors too; the reports name the allocation.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

cmake -S . -B "$build" -G Ninja -DVEXLOR_WERROR=ON -DVEXLOR_SANITIZE=ON
cmake --build "$build" -j"${JOBS:-4}"
ctest --test-dir "$build" --output-on-failure -j"${TEST_JOBS:-2}"
