# Sourced by the comparison scripts (bash): what they share.

# The CPUs this script may use, one per element of `cpus`, in order.
allowed=$(taskset -pc $$ | sed 's/.*: //')
cpus=()
for part in ${allowed//,/ }; do
  if [[ $part == *-* ]]; then
    for ((c = ${part%-*}; c <= ${part#*-}; c++)); do cpus+=("$c"); done
  else
    cpus+=("$part")
  fi
done
# The first N of them, as taskset -c takes them.
list() { local IFS=,; echo "${cpus[*]:0:$1}"; }

lookup() {  # label, list...: the part after "|" of the entry for label
  local label=$1 entry
  shift
  for entry in "$@"; do
    [ "${entry%%|*}" = "$label" ] && { echo "${entry#*|}"; return; }
  done
  return 0
}
