#!/bin/sh
# The whole test suite on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.  Any report aborts the program that made it, so
# a test that triggers one fails.  The sanitize test preset sets the runtime
# options (leaks are errors too); ASAN_OPTIONS and UBSAN_OPTIONS from the
# environment are added after its own and win.
set -eu
cd "$(dirname "$0")/.."

. .ci/lib.sh
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev

build_and_test sanitize
