#!/bin/sh
# Memcheck over the program as a user runs it: encryption, decryption, both
# integrity tests and a digest of a file of several blocks.  Any error or
# leak fails the step.
set -eu
cd "$(dirname "$0")/.."

. .ci/lib.sh
need_packages cmake ninja-build g++ valgrind

# Valgrind cannot execute the SHA extensions (its CPUID passes them through,
# then the first sha1rnds4 stops the program with SIGILL), so this build runs
# the portable code; the fast paths get their memory checks from the
# sanitizer build (.ci/sanitize.sh).  It is the build of .ci/portable.sh, so
# after that step only the program is left to build.
ci_build portable vexlor
vexlor="$(pwd)/$build_dir/vexlor"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 70000 /dev/urandom > plain.bin

memcheck() {
  echo "== vexlor $*"
  VEXLOR=keyiter:100 valgrind --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=all --errors-for-leak-kinds=all --track-origins=yes \
    "$vexlor" "$@"
}

memcheck -e -k "valgrind phrase" plain.bin sealed.vlk
memcheck -d -k "valgrind phrase" sealed.vlk back.bin
cmp plain.bin back.bin
memcheck -t sealed.vlk
memcheck -T -k "valgrind phrase" sealed.vlk
memcheck -C plain.bin
# A failing run must release everything too.
if memcheck -d -k "wrong phrase" sealed.vlk wrong.bin; then
  echo "decryption with a wrong phrase succeeded" >&2
  exit 1
elif [ $? -eq 99 ]; then
  exit 99
fi
echo "valgrind: no errors, no leaks"
