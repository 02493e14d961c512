#!/bin/sh
# The tests of the record work (label "records": -e, -d, -t, -T and -dr from
# the command line and through runMain, the thread-count tests among them,
# and the tests of the pipeline and of recovery's threads) on a
# ThreadSanitizer build: once with threads:2 (one worker runs the cipher,
# the calling thread the hashes), once with threads:4 (a keystream
# thread and several workers) and once with threads:8 (more workers than
# records ready, waiting for theirs), whatever the CPUs of the machine.
# The cases that choose every thread count themselves (label "own-threads",
# and the tables of thread_counts_test.cc and recovery_test.cc, whose ""
# setting is the suite's count and is among their own) do the same work
# under any count, so only the first count runs them.
# Every report, of a test program or of a run of the program it started,
# goes to a file of its own under a folder of this script; any report fails
# the step, also one from a run whose exit status no test looks at.
set -eu
cd "$(dirname "$0")/.."

. .ci/lib.sh
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev

ci_build tsan record_tests

# ThreadSanitizer's shadow memory needs parts of the address space that a
# kernel with more address randomisation (vm.mmap_rnd_bits above 28) may
# give to other mappings; the program then dies at its start.  There the
# tests run with randomisation off for ctest and all it starts.
wrap=""
if ! probe="$("$build_dir/vexlor" --version 2>&1)"; then
  if setarch "$(uname -m)" -R "$build_dir/vexlor" --version >/dev/null 2>&1; then
    echo "ThreadSanitizer needs address randomisation off here:"
    echo "$probe" | head -n 3
    wrap="setarch $(uname -m) -R"
  else
    echo "a ThreadSanitizer build cannot run here:" >&2
    echo "$probe" >&2
    exit 1
  fi
fi

reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT
# Runs as uid 65534 write their reports here too.
chmod 1777 "$reports"
TSAN_OPTIONS="log_path=$reports/report${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export TSAN_OPTIONS

own_tables='FirstBadRecord\.|ThreadCounts\.(SameDraws|EveryThreadCount)|Recovery\.EveryThreadCount|ThreeHundredMegabytes'
status=0
only_first=""
for threads in 2 4 8; do
  echo "== ThreadSanitizer, threads:$threads"
  # shellcheck disable=SC2086
  VEXLOR_TEST_THREADS="$threads" $wrap ctest --preset tsan --test-dir "$build_dir" --no-tests=error \
    ${TEST_JOBS:+-j "$TEST_JOBS"} $only_first || status=1
  only_first="-LE own-threads -E $own_tables"
done
for report in "$reports"/report*; do
  [ -e "$report" ] || continue
  echo "== $report" >&2
  cat "$report" >&2
  status=1
done
exit "$status"
