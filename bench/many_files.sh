#!/bin/bash
# Times runs over many inputs (-m) against the usual ways of doing the same
# work, in one run, alternating the commands round by round and taking every
# ratio pair by pair: each vexlor row runs right after its yardstick on the
# same CPUs, and the figure is the median of the rounds' ratios, with the
# lowest and the highest beside it.
#
#   - COUNT files of SIZE MiB (default 64 of 16): `-t -m` against md5sum of
#     the same files, `-e -m` and `-d -m` against `openssl dgst -md5` of them
#     in one process, and each against `xargs -P CORES -n1 vexlor` doing the
#     same one file per process;
#   - SMALL files of 1 KiB (default 10,000) with keyiter:1500: `-e -m`
#     against a shell loop over single runs;
#   - the peak resident memory of `-e -m` over a tenth of the small files
#     and over all of them.
#
# Usage: bench/many_files.sh -v vexlor [-c cores] [-n count] [-z MiB]
#                            [-k small] [-r rounds] [-w tmpdir]
#   -v  the program to time (bench/compare.sh -F passes its build's)
#   -c  CPUs the rows run on (taskset; default 8, or all there are when fewer)
#   -n, -z  the large files: how many, of how many MiB (default 64, 16)
#   -k  how many small files (default 10000)
#   -r  rounds (default 5; the small files' rows take 3 at most)
#   -w  where the scratch folder is made, removed at the end (default /dev/shm
#       where it can be written, else $TMPDIR, else /tmp): the inputs and
#       every output live there, so that on a memory file system the rows
#       measure the work of the runs, not the disk their syncs wait for
#
# Needs openssl, md5sum, xargs, taskset and GNU time.
set -euo pipefail

vexlor=""
cores=8
count=64
mib=16
small=10000
rounds=5
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
while getopts "v:c:n:z:k:r:w:" opt; do
  case $opt in
    v) vexlor=$OPTARG ;;
    c) cores=$OPTARG ;;
    n) count=$OPTARG ;;
    z) mib=$OPTARG ;;
    k) small=$OPTARG ;;
    r) rounds=$OPTARG ;;
    w) scratch=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
[ -x "$vexlor" ] || { echo "give the program to time with -v" >&2; exit 2; }
vexlor=$(cd "$(dirname "$vexlor")" && pwd)/$(basename "$vexlor")

say() { printf '%s\n' "$*" >&2; }

. "$(dirname "$0")/common.sh"
[ "${#cpus[@]}" -lt "$cores" ] && cores=${#cpus[@]}
on="taskset -c $(list "$cores")"

work=$(mktemp -d "$scratch/vexlor-many.XXXXXX")
trap 'rm -rf "$work"' EXIT
phrase=compare-phrase
export VEXLOR=keyiter:1500

say "making $count files of $mib MiB and $small of 1 KiB"
mkdir -p "$work/large" "$work/small" "$work/out"
for ((i = 0; i < count; i++)); do
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/large/f$i"
done
head -c $((small * 1024)) /dev/urandom | split -b 1024 -a 5 - "$work/small/s"
(cd "$work/large" && "$vexlor" -e -m -f -q -k "$phrase" f*)
cat "$work"/large/* >/dev/null  # into the page cache
plain=$(cd "$work/large" && ls f* | grep -v '\.vlk$')
sealed=$(cd "$work/large" && ls f*.vlk)
plain=$(echo $plain)
sealed=$(echo $sealed)

# The results must be right before their speed means anything.
(cd "$work/large" && "$vexlor" -d -m -f -q -o "$work/out" -k "$phrase" $sealed)
(cd "$work/large" && for f in $plain; do cmp -s "$f" "$work/out/$f" || { say "MISMATCH: $f"; exit 1; }; done)
(cd "$work/large" && "$vexlor" -c -m $plain | sed 's/ .*//' | tr A-F a-f) >"$work/ours.md5"
(cd "$work/large" && md5sum $plain | sed 's/ .*//') >"$work/theirs.md5"
cmp -s "$work/ours.md5" "$work/theirs.md5" || { say "MISMATCH: -c -m against md5sum"; exit 1; }
rm -rf "$work/out"/*

x="-P $cores -n1"
q="-f -q -k $phrase"
# label | command, run in the folder of the large files, output discarded
commands=(
  "md5sum|$on md5sum $plain"
  "openssl dgst -md5|$on openssl dgst -md5 $plain"
  "vexlor -t -m|$on $vexlor -t -m -q $sealed"
  "vexlor -e -m|$on $vexlor -e -m -o $work/out $q $plain"
  "vexlor -d -m|$on $vexlor -d -m -o $work/out $q $sealed"
  "xargs vexlor -t|printf '%s\\n' $sealed | $on xargs $x $vexlor -t -q"
  "xargs vexlor -e|printf '%s\\n' $plain | $on xargs $x sh -c '$vexlor -e $q \"\$0\" $work/out/\$0.vlk'"
  "xargs vexlor -d|printf '%s\\n' $sealed | $on xargs $x sh -c '$vexlor -d $q \"\$0\" $work/out/\$0.out'"
)
# label | the yardstick run right before it in every round
pairs=(
  "vexlor -t -m|md5sum" "vexlor -e -m|openssl dgst -md5" "vexlor -d -m|openssl dgst -md5"
  "xargs vexlor -t|vexlor -t -m" "xargs vexlor -e|vexlor -e -m" "xargs vexlor -d|vexlor -d -m"
)

timed() {  # folder, command: prints its wall time in microseconds
  local start end
  start=$(date +%s%N)
  (cd "$1" && eval "$2") >/dev/null 2>&1 || { say "FAILED: $2"; exit 1; }
  end=$(date +%s%N)
  rm -rf "$work/out"/*
  echo $(((end - start) / 1000))
}

times="$work/times"
: >"$times"
for ((r = 1; r <= rounds; r++)); do
  say "round $r of $rounds: $count files of $mib MiB"
  for pair in "${pairs[@]}"; do
    label=${pair%%|*}
    partner=${pair#*|}
    before=$(timed "$work/large" "$(lookup "$partner" "${commands[@]}")")
    took=$(timed "$work/large" "$(lookup "$label" "${commands[@]}")")
    printf '%s\t%s\t%s\t%s\n' "$label" "$took" "$partner" "$before" >>"$times"
  done
done
smallRounds=$((rounds < 3 ? rounds : 3))
names=$(cd "$work/small" && ls | tr '\n' ' ')
for ((r = 1; r <= smallRounds; r++)); do
  say "round $r of $smallRounds: $small files of 1 KiB"
  loop=$(timed "$work/small" "$on sh -c 'for f in $names; do $vexlor -e $q \"\$f\" $work/out/\$f.vlk || exit 1; done'")
  many=$(timed "$work/small" "$on sh -c '$vexlor -e -m -o $work/out $q *'")
  printf '%s\t%s\t%s\t%s\n' "shell loop of vexlor -e" "$loop" "vexlor -e -m" "$many" >>"$times"
done

# label, partner: the median, lowest and highest ratio of label's time to
# partner's, to two places.
ratios() {
  awk -F'\t' -v l="$1" -v p="$2" '$1 == l && $3 == p { print $2 / $4 }' "$times" | sort -g |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.2f (%.2f–%.2f)", m, v[1], v[NR] }'
}
verdict() {  # "x (lo–hi)", comparison, limit
  awk -v x="${1%% *}" -v op="$2" -v lim="$3" \
    'BEGIN { ok = op == "<=" ? x <= lim : x >= lim; print ok ? "met" : "missed" }'
}
row() {  # what, label, partner, comparison, limit
  local r
  r=$(ratios "$2" "$3")
  echo "| $1 | $4 $5 | $r | $(verdict "$r" "$4" "$5") |"
}

echo "## Many files in one run, on $cores cores: median of $rounds rounds, pair by pair (lowest–highest)"
echo
echo "| figure | target | measured | |"
echo "|---|---:|---:|---|"
row "\`-t -m\` × md5sum, $count × $mib MiB" "vexlor -t -m" "md5sum" "<=" 0.2
row "\`-e -m\` × \`openssl dgst -md5\`, $count × $mib MiB" "vexlor -e -m" "openssl dgst -md5" "<=" 0.25
row "\`-d -m\` × \`openssl dgst -md5\`, $count × $mib MiB" "vexlor -d -m" "openssl dgst -md5" "<=" 0.25
for fn in -t -e -d; do
  # xargs over the -m run: the -m run is at most 0.9 × xargs, xargs at least 1/0.9.
  row "\`xargs -P$cores -n1 vexlor $fn\` × \`$fn -m\` (-m at most 0.9 × xargs)" "xargs vexlor $fn" "vexlor $fn -m" ">=" 1.11
done
row "shell loop of single runs × \`-e -m\`, $small × 1 KiB" "shell loop of vexlor -e" "vexlor -e -m" ">=" 10

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
# awk reads every name, so that ls never meets a closed pipe (pipefail).
tenth=$(cd "$work/small" && ls | awk -v n=$((small / 10)) 'NR <= n' | tr '\n' ' ')
few=$(cd "$work/small" && peak $on "$vexlor" -e -m -o "$work/out" $q $tenth)
rm -rf "$work/out"/*
all=$(cd "$work/small" && peak $on sh -c "exec $vexlor -e -m -o $work/out $q *")
echo
echo "## Peak resident memory of \`-e -m\` (KiB)"
echo
echo "| $((small / 10)) files | $small files | difference |"
echo "|---:|---:|---:|"
echo "| $few | $all | $((all - few)) |"
