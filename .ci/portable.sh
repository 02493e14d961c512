#!/bin/sh
# Builds with only the portable crypto code (VEXLOR_PORTABLE_CRYPTO) and runs
# the whole suite on it, so that the code the fast paths fall back to on other
# CPUs is tested as well as the fast paths that the default build selects.
set -eu
cd "$(dirname "$0")/.."

build=build-portable
cmake -S . -B "$build" -G Ninja -DVEXLOR_WERROR=ON -DVEXLOR_PORTABLE_CRYPTO=ON
cmake --build "$build" -j"${JOBS:-4}"
ctest --test-dir "$build" --output-on-failure -j2
