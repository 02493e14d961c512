#!/bin/sh
# Lint of the manual pages, docs/vexlor.1 (the program) and docs/libvexlor.3
# (the C interface of the library): groff with all warnings, mandoc's lint
# down to style messages, and man must render each without a complaint.
# Installs what is missing (Debian packages groff-base, mandoc, man-db).
set -eu
cd "$(dirname "$0")/.."
. .ci/lib.sh
need_packages groff-base mandoc man-db

status=0
check() {
  # $1 names the pass; the rest is the command.  Any output is a finding.
  name=$1
  shift
  if ! out=$("$@" 2>&1) || [ -n "$out" ]; then
    echo "$name: $page is not clean" >&2
    [ -n "$out" ] && printf '%s\n' "$out" >&2
    status=1
  fi
}

for page in docs/vexlor.1 docs/libvexlor.3; do
  before=$status
  check groff groff -ww -z -man "$page"
  check mandoc mandoc -T lint -W style "$page"
  # Narrow and wide terminals: groff warns about lines it cannot break.
  for width in 60 80 120; do
    check "man (width $width)" sh -c "MANWIDTH=$width man -l '$page' 2>&1 >/dev/null"
  done
  [ "$status" -eq "$before" ] && echo "$page: clean"
done
exit "$status"
