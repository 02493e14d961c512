#!/bin/bash
# Times `vexlor -e` into a durable file on a disk against what it cannot be
# faster than: the same run into /dev/null (the work alone) and
# `dd bs=1M conv=fsync` of as many bytes into the same folder (the disk
# alone, synced at the end as the program syncs its output).  The commands
# alternate round by round on the same CPUs, and every ratio is taken within
# one round: the file run's time over the larger of its two yardsticks, and
# over each of them.  Each figure is the median of the rounds, with the
# lowest and the highest beside it.
#
# Usage: bench/durable_output.sh -v vexlor -d folder [-c cores] [-s MiB]
#                                [-r rounds] [-b vexlor]
#   -v  the program to time (bench/compare.sh -D passes its build's)
#   -d  the folder on the disk the outputs go to (a scratch folder is made
#       in it and removed at the end); a memory file system (tmpfs) measures
#       no disk at all
#   -c  the CPU counts to run on, comma-separated (taskset; default 1,2,8,
#       each left out when the script has fewer CPUs)
#   -s  size of the random input in MiB (default 256), kept in /dev/shm
#       where it can be written, so that only the output meets the disk
#   -r  rounds (default 5)
#   -b  a second build to time into a file beside the first, for a before
#       and after on the same disk
#
# Needs dd, taskset and GNU coreutils.  The encryptions run with
# VEXLOR=keyiter:1500, so that the key derivation does not hide the output.
set -euo pipefail

vexlor=""
other=""
folder=""
corelist=1,2,8
mib=256
rounds=5
while getopts "v:d:c:s:r:b:" opt; do
  case $opt in
    v) vexlor=$OPTARG ;;
    d) folder=$OPTARG ;;
    c) corelist=$OPTARG ;;
    s) mib=$OPTARG ;;
    r) rounds=$OPTARG ;;
    b) other=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
[ -x "$vexlor" ] || { echo "give the program to time with -v" >&2; exit 2; }
[ -d "$folder" ] || { echo "give the folder on the disk with -d" >&2; exit 2; }
[ -z "$other" ] || [ -x "$other" ] || { echo "-b: $other is no program" >&2; exit 2; }

say() { printf '%s\n' "$*" >&2; }

. "$(dirname "$0")/common.sh"
sets=()
for n in ${corelist//,/ }; do
  [ "$n" -le "${#cpus[@]}" ] && sets+=("$n")
done
[ "${#sets[@]}" -gt 0 ] || { echo "none of the CPU counts $corelist is there" >&2; exit 2; }

memory=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && memory=/dev/shm
input=$(mktemp "$memory/vexlor-durable-input.XXXXXX")
work=$(mktemp -d "$folder/vexlor-durable.XXXXXX")
sealed="$input.vlk"
trap 'rm -rf "$work" "$input" "$sealed"' EXIT
say "making $mib MiB of random data; outputs in $work ($(df -PT "$work" | awk 'NR == 2 { print $2 }'))"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$input"
cat "$input" >/dev/null  # into the page cache
export VEXLOR=keyiter:1500
phrase=compare-phrase

# The output must be right before its speed means anything.
"$vexlor" -e -f -q -k "$phrase" "$input" "$work/out.vlk" >/dev/null
"$vexlor" -d -f -q -k "$phrase" "$work/out.vlk" "$work/back" >/dev/null
cmp -s "$input" "$work/back" || { say "MISMATCH: the file written does not decrypt to the input"; exit 1; }
# dd copies a container from memory: the same number of bytes onto the disk.
mv "$work/out.vlk" "$sealed"
rm -f "$work/back"

timed() {  # command...: prints its wall time in microseconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { say "FAILED: $*"; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

times="$work/times"
: >"$times"
for ((r = 1; r <= rounds; r++)); do
  for n in "${sets[@]}"; do
    say "round $r of $rounds, $n CPU(s)"
    on=(taskset -c "$(list "$n")")
    dd=$(timed "${on[@]}" dd if="$sealed" of="$work/dd.out" bs=1M conv=fsync status=none)
    rm -f "$work/dd.out"
    null=$(timed "${on[@]}" "$vexlor" -e -f -q -k "$phrase" "$input" /dev/null)
    file=$(timed "${on[@]}" "$vexlor" -e -f -q -k "$phrase" "$input" "$work/out.vlk")
    rm -f "$work/out.vlk"
    before=0
    if [ -n "$other" ]; then
      before=$(timed "${on[@]}" "$other" -e -f -q -k "$phrase" "$input" "$work/out.vlk")
      rm -f "$work/out.vlk"
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$n" "$file" "$null" "$dd" "$before" >>"$times"
  done
done

# CPUs, awk expression over file, null, dd, before: its median, lowest and
# highest over the rounds.
figure() {
  awk -F'\t' -v n="$1" '$1 == n { file = $2; null = $3; dd = $4; before = $5; print '"$2"' }' "$times" |
    sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.2f (%.2f–%.2f)", m, v[1], v[NR] }'
}

echo "## \`vexlor -e\` into a file in $folder, $mib MiB: median of $rounds rounds (lowest–highest)"
echo
header="| CPUs | into a file (s) | into /dev/null (s) | dd conv=fsync (s) | file ÷ max(null, dd) | file ÷ null | file ÷ dd |"
rule="|---:|---:|---:|---:|---:|---:|---:|"
if [ -n "$other" ]; then
  header="$header -b build into a file (s) | file ÷ -b build |"
  rule="$rule---:|---:|"
fi
echo "$header"
echo "$rule"
for n in "${sets[@]}"; do
  line="| $n | $(figure "$n" 'file / 1e6') | $(figure "$n" 'null / 1e6') | $(figure "$n" 'dd / 1e6')"
  line="$line | $(figure "$n" 'file / (null > dd ? null : dd)') | $(figure "$n" 'file / null') | $(figure "$n" 'file / dd')"
  [ -n "$other" ] && line="$line | $(figure "$n" 'before / 1e6') | $(figure "$n" 'file / before')"
  echo "$line |"
done
