#!/bin/sh
# Every libFuzzer target for a bounded time (FUZZ_SECONDS, 60 by default),
# starting from the committed seed corpus.  New inputs go to a scratch corpus,
# so the committed one stays as it is; a crash, a sanitizer report, a leak or
# a timeout fails the step and leaves the input under $FUZZ_OUT.
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"

. .ci/lib.sh
need_packages cmake ninja-build clang libclang-rt-14-dev

# The fuzz preset builds with clang and without the tests; its tree holds the
# program and the fuzz targets.
ci_build fuzz
seconds="${FUZZ_SECONDS:-60}"
out="${FUZZ_OUT:-$root/$build_dir/fuzz-runs}"

run() {
  target="$1" seeds="$2" dict="$3"
  mkdir -p "$out/$target/corpus" "$out/$target/artifacts"
  echo "== $target, $seconds s"
  # Absolute paths: the parser target works in a scratch directory.
  "$root/$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$root/fuzz/$dict" \
    -artifact_prefix="$out/$target/artifacts/" \
    "$out/$target/corpus" "$root/fuzz/corpus/$seeds" 2>"$out/$target/log" || {
      tail -n 60 "$out/$target/log"
      echo "$target failed; inputs in $out/$target/artifacts" >&2
      exit 1
    }
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$out/$target/log"
}

run fuzz_outer_test containers container.dict
run fuzz_decrypt containers container.dict
run fuzz_decrypt_repaired containers container.dict
run fuzz_recover_repaired containers container.dict
run fuzz_parser parser options.dict
echo "fuzzing: no findings"
