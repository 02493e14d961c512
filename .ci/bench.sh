#!/bin/sh
# The micro-benchmarks build with warnings as errors and each runs once, for
# the shortest time Google Benchmark allows, and the keystream-only process
# over 1 MiB, so that none of them rots between the measurements
# bench/compare.sh makes.  No figure is checked: this machine's timings say
# nothing.
set -eu
cd "$(dirname "$0")/.."

. .ci/lib.sh
need_packages cmake ninja-build g++ libbenchmark-dev libssl-dev

ci_build bench vexlor_bench vexlor_keystream
"$build_dir/bench/vexlor_bench" --benchmark_min_time=0.001 >/dev/null
"$build_dir/bench/vexlor_keystream" 1 >/dev/null
echo "benchmarks: built and ran once"
