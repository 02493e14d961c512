#!/bin/bash
# Times vexlor's functions against the usual tools on one large file, in one
# run, alternating the commands round by round so that a busy machine slows
# all of them alike; then prints the table, the ratios against
# `openssl dgst -md5` and `-sha1`, the peak resident memory of each vexlor
# function for a 1 MiB and a 1 GiB input on each set of CPUs, the key
# derivation's speed against the straightforward libcrypto loop
# (bench/vexlor_bench), and last the goals, each met or missed.
#
# vexlor's rows run on 1 CPU, on 2 and on all the CPUs the script may use
# (taskset), or on the counts -c names, and the program chooses its threads
# from the CPUs it is given, as it does for a user; a count the machine
# cannot give is left out.  Each figure is the median
# of the rounds with the fastest and the slowest round beside it.  The
# ratios the goals are judged by are taken pair by pair: in every round
# each vexlor row runs right after openssl on the same CPUs (the pipe rows
# right after the same function on files, recovery of damage right after -d
# of the intact container), and the ratio is the median of the rounds'
# ratios.  The keyed rows (-e, -d, -T, -dr of the intact container) are
# also set against the keystream alone: bench/vexlor_keystream making as
# many bytes of RC4 keystream as the file holds, with the pipeline's own
# code, on the same CPUs; it runs before the openssl run of each such pair,
# so that a keyed row has both its yardsticks just before it.
#
# Usage: bench/compare.sh [-s MiB] [-r rounds] [-c "counts"] [-b build-prefix]
#                         [-w tmpdir] [-o results.tsv] [-D folder] [-P] [-M] [-F]
#   -s  size of the random test file in MiB (default 256)
#   -r  rounds; each command's figure is its median (default 5)
#   -c  how many CPUs vexlor's rows run on, each count a set of rows, the
#       first CPUs the script may use (default "1 2 N", N all of them; the
#       goals are for "1 2 8": taskset -c 0-7 bench/compare.sh, or -c "1 2 8")
#   -b  build directories to use, <prefix> and <prefix>-portable
#       (default build-compare in the source tree)
#   -w  where the run's private scratch folder is made, removed at the end
#       (default $TMPDIR, else /tmp); two runs at once never share one
#   -o  also write the table as tab-separated values (for bench/chart.py)
#   -D  also durable output into a file in this folder (on the disk to be
#       measured, not tmpfs), by bench/durable_output.sh on this run's build
#   -P  leave out the portable build
#   -M  leave out the memory figures (they need a 1 GiB file)
#   -F  also the runs over many files (-m), by bench/many_files.sh on this
#       run's build: 64 files of 16 MiB and 10,000 of 1 KiB on 8 cores
#   -D  also `-e` into a durable file in that folder on a disk, against the
#       same run into /dev/null and dd conv=fsync, by bench/durable_output.sh
#
# Needs cmake, ninja, Google Benchmark (libbenchmark-dev), libcrypto
# (libssl-dev), openssl, gpg, md5sum, sha1sum and GNU time.
#
# The encryption runs with VEXLOR=keyiter:1500, the count the automatic
# calibration starts from: otherwise every encryption would include the
# 500 ms the calibrated key derivation spends by design, whatever the size.
# The pipe rows feed the same file through `cat` into standard input and
# write standard output to /dev/null, against the rows on files.
# The derivation is measured on its own, in iterations per second.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size=256
rounds=5
prefix="$root/build-compare"
scratch=${TMPDIR:-/tmp}
tsv=""
portable=1
memory=1
many=0
counts=""
durable=""
while getopts "s:r:c:b:w:o:D:PMF" opt; do
  case $opt in
    s) size=$OPTARG ;;
    r) rounds=$OPTARG ;;
    c) counts=$OPTARG ;;
    D) durable=$OPTARG ;;
    b) prefix=$OPTARG ;;
    w) scratch=$OPTARG ;;
    o) tsv=$OPTARG ;;
    P) portable=0 ;;
    M) memory=0 ;;
    F) many=1 ;;
    D) durable=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done

# With the seconds since the start, to tell how long a full run will take.
say() { printf '[%ss] %s\n' "$SECONDS" "$*" >&2; }

# The CPUs this script may use, and the sets the vexlor rows run on.
. "$root/bench/common.sh"
ncpu=${#cpus[@]}
coresets=()
for n in ${counts:-1 2 $ncpu}; do
  if ! [[ $n =~ ^[1-9][0-9]*$ ]]; then
    say "-c takes counts of CPUs, not \"$n\""; exit 2
  elif [ "$n" -gt "$ncpu" ]; then
    say "leaving out the rows on $n CPUs: this script may use $ncpu"
  elif ! [[ " ${coresets[*]} " == *" $n "* ]]; then
    coresets+=("$n")
  fi
done
[ "${#coresets[@]}" -gt 0 ] || { say "no count of CPUs left to run on"; exit 2; }
cores() { [ "$1" = 1 ] && echo "1 core" || echo "$1 cores"; }

build() {  # dir, extra cmake options...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DVEXLOR_BUILD_TESTS=OFF -DVEXLOR_BUILD_BENCH=ON "$@" >/dev/null
  cmake --build "$dir" -j4 --target vexlor vexlor_bench vexlor_keystream >/dev/null
}

say "building $prefix$([ "$portable" = 0 ] || echo " and $prefix-portable")"
build "$prefix" -DVEXLOR_PORTABLE_CRYPTO=OFF
fast="$prefix/vexlor"
keystream="$prefix/bench/vexlor_keystream"
if [ "$portable" = 1 ]; then
  build "$prefix-portable" -DVEXLOR_PORTABLE_CRYPTO=ON
  slow="$prefix-portable/vexlor"
fi

work=$(mktemp -d "$scratch/vexlor-compare.XXXXXX")
# The agent gpg starts lives in the folder; stop it before removing that.
cleanup() {
  GNUPGHOME="$work/gnupg" gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
input="$work/input.bin"
container="$work/input.bin.vlk"
bytes=$((size * 1024 * 1024))
say "making $size MiB of random data"
head -c "$bytes" /dev/urandom >"$input"
phrase=compare-phrase
key=000102030405060708090a0b0c0d0e0f
export GNUPGHOME="$work/gnupg"
mkdir -p "$GNUPGHOME"
chmod 700 "$GNUPGHOME"
gpgopts=(--batch --yes --quiet --pinentry-mode loopback --passphrase "$phrase" --compress-algo none)
VEXLOR=keyiter:1500 "$fast" -e -f -q -k "$phrase" "$input" "$container" >/dev/null
gpg "${gpgopts[@]}" --symmetric -o "$work/input.gpg" "$input"
cat "$input" "$container" "$work/input.gpg" >/dev/null  # into the page cache

# The results must be right before their speed means anything.
check() { [ "$1" = "$2" ] || { say "MISMATCH: $3"; exit 1; }; }
md5=$(md5sum <"$input" | cut -c1-32)
sha1=$(sha1sum <"$input" | cut -c1-40)
for v in "$fast" ${slow:+"$slow"}; do
  check "$("$v" -C "$input" | tr A-F a-f)" "$md5$sha1" "$v -C"
  "$v" -d -f -q -k "$phrase" "$container" "$work/check.out" >/dev/null
  check "$(md5sum <"$work/check.out" | cut -c1-32)" "$md5" "$v -d"
  rm -f "$work/check.out"
  check "$(cat "$container" | "$v" -d -f -q -k "$phrase" - - | md5sum | cut -c1-32)" "$md5" "$v -d from a pipe"
done
"$fast" -dr -f -q -k "$phrase" "$container" "$work/check.out" >/dev/null
check "$(md5sum <"$work/check.out" | cut -c1-32)" "$md5" "$fast -dr of the intact container"
rm -f "$work/check.out"
"$keystream" "$size" >/dev/null || { say "FAILED: $keystream $size"; exit 1; }

# One flipped bit in the data of a block in the middle: recovery skips that
# block and must keep the pace of -d over the intact container.
damaged="$work/damaged.vlk"
cp "$container" "$damaged"
# File header 60, VRND record 176, full blocks of 30056 bytes; the byte is
# 1000 bytes into the data of the middle block.
blocks=$(( ($(stat -c %s "$container") - 236) / 30056 ))
at=$(( 236 + blocks / 2 * 30056 + 8 + 1000 ))
# Flipped, not set: every container has its own salt, and a byte set to a
# fixed value already had it once in 256 runs.
byte=$(od -An -tu1 -j "$at" -N1 "$container" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$damaged" bs=1 seek="$at" conv=notrunc status=none
if "$fast" -dr -f -q -k "$phrase" "$damaged" "$work/check.out" >/dev/null; then
  say "MISMATCH: -dr of a damaged container reported no loss"; exit 1
fi
rm -f "$work/check.out"

# label | command (run with eval, output discarded)
commands=()
# label | the rows run right before it in every round, on the same CPUs,
# separated by ";" and run in that order: the host's speed drifts within
# seconds, and a ratio taken pair by pair holds where one of medians taken
# minutes apart does not.
pairs=()
for n in "${coresets[@]}"; do
  on="taskset -c $(list "$n")"
  tag="[$(cores "$n")]"
  set="VEXLOR=keyiter:1500"
  commands+=(
    "vexlor -e $tag|$set $on $fast -e -f -q -k '$phrase' $input /dev/null"
    "vexlor -d $tag|$set $on $fast -d -f -q -k '$phrase' $container /dev/null"
    "vexlor -t $tag|$set $on $fast -t -q $container"
    "vexlor -T $tag|$set $on $fast -T -q -k '$phrase' $container"
    "vexlor -e pipe $tag|cat $input | $set $on $fast -e -f -q -k '$phrase' - - >/dev/null"
    "vexlor -d pipe $tag|cat $container | $set $on $fast -d -f -q -k '$phrase' - - >/dev/null"
    "vexlor -dr $tag|$set $on $fast -dr -f -q -k '$phrase' $container /dev/null"
    "vexlor -dr damaged $tag|$set $on $fast -dr -f -q -k '$phrase' $damaged /dev/null || true"
    "vexlor -c $tag|$set $on $fast -c $input"
    "vexlor -cs $tag|$set $on $fast -cs $input"
    "vexlor -C $tag|$set $on $fast -C $input"
    "openssl dgst -md5 $tag|$on openssl dgst -md5 $input"
    "openssl dgst -sha1 $tag|$on openssl dgst -sha1 $input"
    "keystream-only $tag|$on $keystream $size"
  )
  for fn in -e -d -T -dr; do pairs+=("vexlor $fn $tag|keystream-only $tag;openssl dgst -md5 $tag"); done
  for fn in -t -c -C; do pairs+=("vexlor $fn $tag|openssl dgst -md5 $tag"); done
  pairs+=("vexlor -cs $tag|openssl dgst -sha1 $tag")
  # The pipe rows and recovery against the same function on files and on
  # the intact container, run right before them.
  pairs+=("vexlor -e pipe $tag|vexlor -e $tag" "vexlor -d pipe $tag|vexlor -d $tag"
    "vexlor -dr damaged $tag|vexlor -d $tag")
done
if [ "$portable" = 1 ]; then
  commands+=(
    "portable -e|VEXLOR=keyiter:1500 $slow -e -f -q -k '$phrase' $input /dev/null"
    "portable -d|$slow -d -f -q -k '$phrase' $container /dev/null"
    "portable -t|$slow -t -q $container"
    "portable -c|$slow -c $input"
    "portable -cs|$slow -cs $input"
    "portable -C|$slow -C $input"
  )
fi
commands+=(
  "openssl dgst -md5|openssl dgst -md5 $input"
  "openssl dgst -sha1|openssl dgst -sha1 $input"
  "openssl enc -rc4|openssl enc -rc4 -provider legacy -provider default -K $key -nosalt -in $input -out /dev/null"
  "md5sum|md5sum $input"
  "sha1sum|sha1sum $input"
  "gpg --symmetric|gpg ${gpgopts[*]} --symmetric -o /dev/null $input"
  "gpg --decrypt|gpg ${gpgopts[*]} --decrypt -o /dev/null $work/input.gpg"
)

timed() {  # command: prints its wall time in microseconds
  local start end
  start=$(date +%s%N)
  eval "$1" >/dev/null 2>&1 || { say "FAILED: $1"; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# One line per run: label, microseconds; a paired run adds a line for each
# of its partners: label, microseconds, the partner's label and its
# microseconds, measured just before it.
times="$work/times"
: >"$times"
for ((r = 1; r <= rounds; r++)); do
  say "round $r of $rounds"
  for entry in "${commands[@]}"; do
    label=${entry%%|*}
    cmd=${entry#*|}
    IFS=';' read -r -a partners <<<"$(lookup "$label" "${pairs[@]}")"
    before=()
    for partner in ${partners[@]+"${partners[@]}"}; do
      before+=("$(timed "$(lookup "$partner" "${commands[@]}")")")
    done
    took=$(timed "$cmd")
    printf '%s\t%s\n' "$label" "$took" >>"$times"
    for ((k = 0; k < ${#before[@]}; k++)); do
      printf '%s\t%s\t%s\t%s\n' "$label" "$took" "${partners[k]}" "${before[k]}" >>"$times"
    done
  done
done

# Per command, in seconds: the median, the fastest and the slowest round.
stats=$(awk -F'\t' 'NF == 2 { t[$1] = t[$1] " " $2 } END { for (k in t) print k "\t" t[k] }' "$times" |
  while IFS=$'\t' read -r label list; do
    printf '%s\t%s\n' "$label" "$(printf '%s\n' $list | sort -n | awk '{ v[NR] = $1 }
      END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%s\t%s\t%s", m / 1e6, v[1] / 1e6, v[NR] / 1e6 }')"
  done)
# Per paired command and partner: the partner's label, the median ratio to
# it, the lowest and the highest.
paired=$(awk -F'\t' 'NF == 4 { k = $1 "\t" $3; r[k] = r[k] " " $2 / $4 }
    END { for (k in r) print k "\t" r[k] }' "$times" |
  while IFS=$'\t' read -r label partner list; do
    printf '%s\t%s\t%s\n' "$label" "$partner" "$(printf '%s\n' $list | sort -g | awk '{ v[NR] = $1 }
      END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%s\t%s\t%s", m, v[1], v[NR] }')"
  done)
field() { printf '%s\n' "$stats" | awk -F'\t' -v l="$1" -v f="$2" '$1 == l { print $f }'; }
median() { field "$1" 2; }
# pairing label, the start of the partner's label ("openssl dgst -md5",
# "keystream-only", "vexlor "), field (3 median, 4 lowest, 5 highest): empty
# unless the command was paired with such a partner.
pairedRatio() {
  printf '%s\n' "$paired" | awk -F'\t' -v l="$1" -v k="$2" -v f="$3" \
    '$1 == l && index($2, k) == 1 { print $f }'
}
# The median, lowest and highest of those ratios, to two places; nothing
# unless the command was paired so.
pairedFigures() {
  local f r
  for f in 3 4 5; do
    r=$(pairedRatio "$1" "$2" "$f")
    [ -n "$r" ] || return 0
    awk -v r="$r" 'BEGIN { printf "%.2f ", r }'
  done
}
# A row pinned to some CPUs is set against openssl pinned to the same ones:
# the first CPUs of a machine may be busier than the rest.
baseline() {  # label, openssl dgst option
  local tag=""
  [[ $1 == *"["*"]" ]] && tag=" [${1##*[}"
  median "openssl dgst $2$tag"
}

echo "## $size MiB, median of $rounds alternating rounds (fastest–slowest round)"
echo
echo "A row run on some CPUs only ([1 core], ...) is compared with openssl run on the same CPUs."
echo "A ratio marked * is the median of the ratios taken pair by pair, each vexlor run against"
echo "the openssl run made just before it on the same CPUs; the others are ratios of medians."
echo
echo "| command | seconds | spread | MB/s | × openssl md5 | × openssl sha1 |"
echo "|---|---:|---:|---:|---:|---:|"
[ -n "$tsv" ] && printf '%s\n' "$(printf '%s\t' command seconds min max MBps x_md5 x_md5_min x_md5_max \
  x_sha1 x_keystream x_keystream_min)x_keystream_max" >"$tsv"
for entry in "${commands[@]}"; do
  label=${entry%%|*}
  t=$(median "$label")
  lo=$(field "$label" 3)
  hi=$(field "$label" 4)
  m=$(baseline "$label" -md5)
  s=$(baseline "$label" -sha1)
  pm=$(pairedRatio "$label" "openssl dgst -md5" 3)
  ps=$(pairedRatio "$label" "openssl dgst -sha1" 3)
  awk -v l="$label" -v t="$t" -v lo="$lo" -v hi="$hi" -v b="$bytes" -v m="$m" -v s="$s" \
    -v pm="$pm" -v ps="$ps" 'BEGIN {
      xm = pm != "" ? sprintf("%.2f*", pm) : sprintf("%.2f", t / m)
      xs = ps != "" ? sprintf("%.2f*", ps) : sprintf("%.2f", t / s)
      printf "| `%s` | %.3f | %.3f–%.3f | %.0f | %s | %s |\n", l, t, lo, hi, b / t / 1e6, xm, xs }'
  if [ -n "$tsv" ]; then
    # x_md5 and its spread: pair by pair where the row was paired with md5.
    if [ -n "$pm" ]; then
      xm="$pm" xlo=$(pairedRatio "$label" "openssl dgst -md5" 4)
      xhi=$(pairedRatio "$label" "openssl dgst -md5" 5)
    else
      xm=$(awk -v a="$t" -v b="$m" 'BEGIN { print a / b }')
      xlo=$(awk -v a="$lo" -v b="$m" 'BEGIN { print a / b }')
      xhi=$(awk -v a="$hi" -v b="$m" 'BEGIN { print a / b }')
    fi
    # ÷ the keystream alone, pair by pair; empty for a row not so paired.
    read -r xk xklo xkhi <<<"$(for f in 3 4 5; do pairedRatio "$label" keystream-only "$f"; done | xargs)"
    awk -v l="$label" -v t="$t" -v lo="$lo" -v hi="$hi" -v b="$bytes" -v xm="$xm" -v xlo="$xlo" \
      -v xhi="$xhi" -v s="$s" -v xk="$xk" -v xklo="$xklo" -v xkhi="$xkhi" 'BEGIN {
        k = xk == "" ? "\t\t" : sprintf("%.3f\t%.3f\t%.3f", xk, xklo, xkhi)
        printf "%s\t%.4f\t%.4f\t%.4f\t%.1f\t%.3f\t%.3f\t%.3f\t%.3f\t%s\n",
          l, t, lo, hi, b / t / 1e6, xm, xlo, xhi, t / s, k }' >>"$tsv"
  fi
done

echo
echo "## The keystream alone, and the keyed runs against it"
echo
echo "\`keystream-only\` is bench/vexlor_keystream: one thread making $size MiB of RC4 keystream in"
echo "the pipeline's pieces with its code, on the same CPUs as the rows it is set against, in"
echo "the same rounds.  Its time is the floor of a keyed run however many cores it has.  The"
echo "ratios are pair by pair: the median, and the lowest and the highest pair."
echo
echo "| CPUs | keystream-only seconds | spread | MiB/s | slowest–fastest MiB/s |"
echo "|---|---:|---:|---:|---:|"
for n in "${coresets[@]}"; do
  label="keystream-only [$(cores "$n")]"
  awk -v n="$n" -v t="$(median "$label")" -v lo="$(field "$label" 3)" -v hi="$(field "$label" 4)" \
    -v mib="$size" 'BEGIN { printf "| %s | %.3f | %.3f–%.3f | %.0f | %.0f–%.0f |\n",
      n, t, lo, hi, mib / t, mib / hi, mib / lo }'
done
echo
echo "| command | × openssl md5 | ÷ keystream-only |"
echo "|---|---:|---:|"
# "1.00 (0.98–1.03)" from pairedFigures' three numbers, or "–".
figures() {
  local x lo hi
  read -r x lo hi <<<"$1"
  if [ -n "$x" ]; then echo "$x ($lo–$hi)"; else echo "–"; fi
}
for n in "${coresets[@]}"; do
  for fn in -e -d -T -dr; do
    label="vexlor $fn [$(cores "$n")]"
    echo "| \`$label\` | $(figures "$(pairedFigures "$label" "openssl dgst -md5")") |" \
      "$(figures "$(pairedFigures "$label" keystream-only)") |"
  done
done

# Key derivation: iterations per second, ours on each path against the
# same loop on libcrypto's MD5 and SHA-1.
repetitions=$((rounds < 3 ? 3 : rounds))
say "the key derivation, $repetitions repetitions"
kdf=$("$prefix/bench/vexlor_bench" --benchmark_filter='KeyDerivation(/|Libcrypto)' --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); print $1 "\t" $7 }')
rate() { printf '%s\n' "$kdf" | awk -F'\t' -v l="$1" '$1 == l { print $2 }'; }
reference=$(rate BM_KeyDerivationLibcrypto)
# The goal's ratio from pairs of derivations in one process (each
# repetition's median pair), the median repetition with the lowest and the
# highest; the ratio of the rates above is taken across benchmarks run
# seconds apart.
pairedKdf=$("$prefix/bench/vexlor_bench" --benchmark_filter='KeyDerivationPaired' \
  --benchmark_repetitions="$repetitions" --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 == "\"BM_KeyDerivationPaired\"" { print $NF }' | sort -g |
  awk '{ r[NR] = $1 } END { printf "%.2f (%.2f–%.2f)", r[int((NR + 1) / 2)], r[1], r[NR] }')
echo
echo "## Key derivation (secret of 44 bytes, median of $repetitions repetitions)"
echo
echo "| loop | iterations/s | × libcrypto loop |"
echo "|---|---:|---:|"
for l in "BM_KeyDerivation/fast:1|vexlor, fast paths" "BM_KeyDerivation/fast:0|vexlor, portable paths" \
  "BM_KeyDerivationLibcrypto|straightforward loop on libcrypto"; do
  awk -v n="${l#*|}" -v r="$(rate "${l%%|*}")" -v ref="$reference" \
    'BEGIN { printf "| %s | %.0f | %.2f |\n", n, r, r / ref }'
done
echo "| vexlor, fast paths, in pairs with the libcrypto loop | | $pairedKdf |"


# Peak resident memory (KiB) on each set of CPUs: the largest of any
# function and the most any grew from the 1 MiB input to the 1 GiB one.
declare -A peakmost growthmost
if [ "$memory" = 1 ]; then
  small="$work/small.bin"
  large="$work/large.bin"
  head -c $((1024 * 1024)) "$input" >"$small"
  say "making 1 GiB of random data"
  head -c $((1024 * 1024 * 1024)) /dev/urandom >"$large"
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
  echo
  echo "## Peak resident memory (KiB)"
  echo
  echo "| function | CPUs | 1 MiB input | 1 GiB input | difference |"
  echo "|---|---:|---:|---:|---:|"
  for f in "$small" "$large"; do
    VEXLOR=keyiter:1500 "$fast" -e -f -q -k "$phrase" "$f" "$f.vlk" >/dev/null
  done
  for n in "${coresets[@]}"; do
    say "peak memory on $(cores "$n")"
    on=(taskset -c "$(list "$n")")
    peakmost[$n]=0
    growthmost[$n]=-1048576
    for fn in -e -d -dr -t -T -c -cs -C; do
      row=()
      for f in "$small" "$large"; do
        case $fn in
          -e) row+=("$(VEXLOR=keyiter:1500 peak "${on[@]}" "$fast" -e -f -q -k "$phrase" "$f" /dev/null)") ;;
          -d | -dr) row+=("$(peak "${on[@]}" "$fast" "$fn" -f -q -k "$phrase" "$f.vlk" /dev/null)") ;;
          -t) row+=("$(peak "${on[@]}" "$fast" -t -q "$f.vlk")") ;;
          -T) row+=("$(peak "${on[@]}" "$fast" -T -q -k "$phrase" "$f.vlk")") ;;
          *) row+=("$(peak "${on[@]}" "$fast" "$fn" "$f")") ;;
        esac
      done
      grew=$((row[1] - row[0]))
      echo "| \`vexlor $fn\` | $n | ${row[0]} | ${row[1]} | $grew |"
      for r in "${row[@]}"; do [ "$r" -gt "${peakmost[$n]}" ] && peakmost[$n]=$r; done
      [ "$grew" -gt "${growthmost[$n]}" ] && growthmost[$n]=$grew
    done
  done
  rm -f "$small.vlk" "$large.vlk" "$large"
fi

if [ "$many" = 1 ]; then
  echo
  bash "$root/bench/many_files.sh" -v "$fast" -r "$rounds" -w "$scratch"
fi

durability="not measured: give -D and a folder on the disk"
if [ -n "$durable" ]; then
  echo
  bash "$root/bench/durable_output.sh" -v "$fast" -d "$durable" -s "$size" -r "$rounds" \
    -c "$(IFS=,; echo "${coresets[*]}")"
  durability="bench/durable_output.sh's table above"
fi

# The goals, one row for each and each set of CPUs.  They are set for 1, 2
# and 8 cores: a set of 3 is held to the 2-core goals, any of 4 or more to
# the 8-core ones.
column() { if [ "$1" -le 2 ]; then echo "$1"; elif [ "$1" -lt 4 ]; then echo 2; else echo 3; fi; }
goalCores() {  # cores: the count, and the goal's column where that differs
  local c
  c=$(column "$1")
  case "$c:$1" in
    1:1 | 2:2 | 3:8) echo "$1" ;;
    2:*) echo "$1 (2-core goal)" ;;
    *) echo "$1 (8-core goal)" ;;
  esac
}
met() { awk -v x="$1" -v lim="$2" -v op="$3" 'BEGIN { ok = op == "<=" ? x <= lim : x >= lim
  print (ok ? "met" : "missed") }'; }
goalRow() {  # goal, cores, limit ("" where the goal has none), pairedFigures' output
  local x lo hi
  [ -n "$3" ] || return 0
  read -r x lo hi <<<"$4"
  if [ -z "$x" ]; then
    echo "| $1 | $(goalCores "$2") | ≤ $3 | not measured | |"
  else
    echo "| $1 | $(goalCores "$2") | ≤ $3 | $x ($lo–$hi) | $(met "$x" "$3" "<=") |"
  fi
}
limitFor() { echo "$1" | cut -d' ' -f"$(column "$2")" | sed 's/^-$//'; }
echo
echo "## Goals"
echo
echo "Each ratio is the median of the pairs' ratios, with the lowest and the highest pair."
echo
echo "| goal | CPUs | target | measured | |"
echo "|---|---|---:|---:|---|"
for t in "-e|1.15 0.9 0.65" "-d|1.15 0.9 0.65" "-T|1.15 0.9 0.65"; do
  for n in "${coresets[@]}"; do
    goalRow "\`vexlor ${t%%|*}\` × openssl md5" "$n" "$(limitFor "${t#*|}" "$n")" \
      "$(pairedFigures "vexlor ${t%%|*} [$(cores "$n")]" "openssl dgst -md5")"
  done
done
for fn in -e -d -T -dr; do
  for n in "${coresets[@]}"; do
    goalRow "\`vexlor $fn\` ÷ keystream-only" "$n" "$(limitFor "- - 1.18" "$n")" \
      "$(pairedFigures "vexlor $fn [$(cores "$n")]" keystream-only)"
  done
done
for t in "-t|0.95 0.5 0.15|-md5" "-c|0.95 0.95 0.95|-md5" "-C|0.95 0.95 0.95|-md5" \
  "-cs|0.95 0.95 0.95|-sha1"; do
  IFS='|' read -r fn limits kind <<<"$t"
  for n in "${coresets[@]}"; do
    goalRow "\`vexlor $fn\` × openssl ${kind#-}" "$n" "$(limitFor "$limits" "$n")" \
      "$(pairedFigures "vexlor $fn [$(cores "$n")]" "openssl dgst $kind")"
  done
done
echo "| \`vexlor -e\` into a file on disk ÷ max(into /dev/null, dd conv=fsync) | 1, 2, 8 | ≤ 1.1 |" \
  "$durability | |"
k=${pairedKdf%% *}
echo "| key derivation × the libcrypto loop (in pairs, median of $repetitions repetitions) | 1 | ≥ 1.9 | $pairedKdf |" \
  "$(met "$k" 1.9 ">=") |"
# Flat: the 1 GiB input's peak within 1 MiB of the 1 MiB input's, for
# every function; nothing the engine holds grows with the input.
for n in "${coresets[@]}"; do
  cap=$(limitFor "8 - 16" "$n")
  target="flat${cap:+, ≤ $cap MiB}"
  if [ "$memory" = 1 ]; then
    p=${peakmost[$n]} g=${growthmost[$n]}
    verdictMemory=met
    [ "$g" -le 1024 ] || verdictMemory=missed
    [ -z "$cap" ] || [ "$p" -le $((cap * 1024)) ] || verdictMemory=missed
    echo "| peak RSS, 1 MiB and 1 GiB inputs | $(goalCores "$n") | $target |" \
      "$p KiB at most, grew $g KiB at most | $verdictMemory |"
  else
    echo "| peak RSS, 1 MiB and 1 GiB inputs | $(goalCores "$n") | $target | not measured (-M) | |"
  fi
done
# Earlier goals that still hold: a pipe costs little more than a file, and
# recovery of one damaged block keeps the pace of -d.
for t in "-e pipe|1.1|files" "-d pipe|1.1|files" "-dr damaged|1.15|-d intact"; do
  IFS='|' read -r fn limit what <<<"$t"
  for n in "${coresets[@]}"; do
    goalRow "\`vexlor $fn\` × $what" "$n" "$limit" "$(pairedFigures "vexlor $fn [$(cores "$n")]" "vexlor ")"
  done
done
