#!/bin/sh
# The examples of examples/ as a user of the library builds them: the
# library is installed into a scratch prefix, the C and the C++ example are
# built from it twice, once through its CMake package (CMAKE_PREFIX_PATH)
# and once with pkg-config alone (PKG_CONFIG_PATH), and every build and the
# Python script (ctypes over libvexlor.so.1) runs both ways against the
# installed program: what an example writes opens in vexlor, and what
# vexlor writes opens in the example, byte for byte.  Small files and 100
# key iterations keep it to seconds.
set -eu
cd "$(dirname "$0")/.."
source_dir=$(pwd)

. .ci/lib.sh
need_packages cmake ninja-build g++ make pkg-config python3

ci_build werror vexlor vexlor_library vexlor_library_static

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libvexlor.so.1 | head -n 1)")
pkgconfig_dir="$libdir/pkgconfig"
[ -f "$pkgconfig_dir/vexlor.pc" ] || { echo "no vexlor.pc under $prefix" >&2; exit 1; }

# Two builds of each compiled example, from the installed tree only.
for example in c cpp; do
  cmake -S "examples/$example" -B "$work/cmake-$example" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/cmake-$example" >/dev/null
  mkdir -p "$work/pkg-config-$example"
  cp "examples/$example"/Makefile "examples/$example"/*.c* "$work/pkg-config-$example/"
  env -u CMAKE_PREFIX_PATH PKG_CONFIG_PATH="$pkgconfig_dir" \
    make -s -C "$work/pkg-config-$example"
done

# The pkg-config builds find the library at run time as any program does.
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
VLK_PHRASE='an example phrase'
export VLK_PHRASE
vexlor="$prefix/bin/vexlor"
python_example="$source_dir/examples/python/vlk_memory.py"

data="$work/data"
mkdir -p "$data"
: >"$data/empty"
printf 'x' >"$data/one"
head -c 100000 /dev/urandom >"$data/small"
head -c 3000000 /dev/urandom >"$data/large"

status=0
fail() {
  echo "examples: $*" >&2
  status=1
}

# check NAME ENCRYPT DECRYPT: for every input, ENCRYPT IN OUT writes a
# container that vexlor opens, and DECRYPT IN OUT opens one vexlor wrote.
check() {
  name=$1 encrypt=$2 decrypt=$3
  out="$work/out-$name"
  mkdir -p "$out"
  for input in "$data"/*; do
    base=$(basename "$input")
    $encrypt "$input" "$out/$base.vlk" || { fail "$name could not encrypt $base"; continue; }
    "$vexlor" -d -k "$VLK_PHRASE" "$out/$base.vlk" "$out/$base.by-vexlor" >/dev/null ||
      fail "vexlor could not open the container $name wrote of $base"
    cmp -s "$input" "$out/$base.by-vexlor" || fail "vexlor read another $base from $name's container"

    cp "$input" "$out/$base.plain"
    VEXLOR=keyiter:100 "$vexlor" -e -k "$VLK_PHRASE" "$out/$base.plain" >/dev/null
    $decrypt "$out/$base.plain.vlk" "$out/$base.by-$name" ||
      { fail "$name could not open vexlor's container of $base"; continue; }
    cmp -s "$input" "$out/$base.by-$name" || fail "$name read another $base from vexlor's container"
  done
  echo "examples: $name: every container opens both ways"
}

file_encrypt() { "$bin" -e -i 100 "$1" "$2"; }
file_decrypt() { "$bin" -d "$1" "$2"; }
stream_encrypt() { "$bin" -e -i 100 <"$1" >"$2"; }
stream_decrypt() { "$bin" -d <"$1" >"$2"; }
python_encrypt() { python3 "$python_example" -e -i 100 "$1" "$2"; }
python_decrypt() { python3 "$python_example" -d "$1" "$2"; }

for build in cmake pkg-config; do
  bin="$work/$build-c/vlk_file"
  check "c-$build" file_encrypt file_decrypt
  bin="$work/$build-cpp/vlk_stream"
  check "cpp-$build" stream_encrypt stream_decrypt
done
check python python_encrypt python_decrypt

# A wrong phrase is refused, and the stream example writes nothing it has
# not verified.
VLK_PHRASE='another phrase' "$work/cmake-cpp/vlk_stream" -d <"$work/out-python/small.vlk" \
  >"$work/wrong" 2>/dev/null && fail "vlk_stream accepted a wrong pass phrase"
[ -s "$work/wrong" ] && fail "vlk_stream wrote plain text under a wrong pass phrase"

[ "$status" -eq 0 ] && echo "examples: all built from the installed tree and checked"
exit "$status"
