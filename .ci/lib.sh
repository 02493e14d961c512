# Sourced by the CI scripts: the one place that installs packages,
# configures, builds and runs the suite.  The flags of every variant live in
# its preset in CMakePresets.json, so a script names a preset and never a
# -D option of its own.
#
#   BUILD_DIR  build tree (default build-PRESET, where the preset itself builds)
#   JOBS       parallel compile jobs (default 4)
#   TEST_JOBS  parallel tests (default the test preset's, 2)

# need_packages PACKAGE...: installs the Debian packages named that are not
# installed yet (one apt-get update per run of a script).
need_packages() {
  missing=""
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    apt-get update
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $missing
  fi
}

# ci_build PRESET [TARGET...]: configures the preset's build tree and builds
# the targets named, or everything.  Leaves the tree's path in build_dir.
ci_build() {
  preset=$1
  shift
  build_dir="${BUILD_DIR:-build-$preset}"
  cmake --preset "$preset" -B "$build_dir"
  if [ "$#" -gt 0 ]; then
    cmake --build "$build_dir" -j"${JOBS:-4}" --target "$@"
  else
    cmake --build "$build_dir" -j"${JOBS:-4}"
  fi
}

# ci_test PRESET: the whole suite in the tree ci_build made, with the test
# preset's settings (its environment included).  A tree in which ctest finds
# no tests is a failure, not a pass.
ci_test() {
  # shellcheck disable=SC2086
  ctest --preset "$1" --test-dir "$build_dir" --no-tests=error ${TEST_JOBS:+-j "$TEST_JOBS"}
}

# build_and_test PRESET: both.
build_and_test() {
  ci_build "$1"
  ci_test "$1"
}
