#!/bin/sh
# Builds with only the portable crypto code (VEXLOR_PORTABLE_CRYPTO) and runs
# the whole suite on it, so that the code the fast paths fall back to on other
# CPUs is tested as well as the fast paths that the default build selects.
set -eu
cd "$(dirname "$0")/.."

. .ci/lib.sh
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev

build_and_test portable
