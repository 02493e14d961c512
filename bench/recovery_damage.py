#!/usr/bin/env python3
"""Measures what `vexlor -dr` recovers from containers damaged as disks,
transfers and careless copies damage them, and prints the table of
docs/recovery.md.

Usage: bench/recovery_damage.py [-b vexlor] [-s MiB] [-t trials] [-w dir]

  -b  the program (default build/vexlor in the source tree)
  -s  size of the random plain text in MiB (default 32)
  -t  trials of each pattern, each at other places (default 3)
  -w  where the scratch folder is made (default $TMPDIR, else /tmp)

For every pattern and trial the script damages a fresh copy of one
container, recovers it with all threads and with `threads:1`, and checks:

- the two runs wrote the same bytes and the same report;
- the output equals the plain text outside the lost ranges the report
  names, and holds zeros inside them (no recovered byte is wrong, every
  range is at its true offset);
- the output is as long as the plain text, unless the report ends with a
  range "to the end", or with a range of uncertain length (a last block
  whose header is lost may come out up to 7 bytes too long).

The figure is recovered / untouched: the plain-text bytes of the blocks
whose stored bytes all survived in one piece (wherever they now lie), and
of those the bytes that came out right at their own offset.  The time is
the run with all threads against `-d` of the intact container, each the
faster of two runs.  Seeds are fixed: a rerun damages the same bytes.
"""
import argparse
import bisect
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

FULL = 30004              # plain text of every block but the last
FULL_STORED = 30056       # such a block as stored
SECTOR = 4096
PHRASE = "damage phrase"


class Damaged:
    """A container's bytes under damage, with a map from each stretch of the
    damaged bytes to where it lay in the original (None: not original)."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.pieces = [(0, len(data))]  # (original offset or None, length)

    def _split(self, at):
        """Index of the piece that starts at `at`, splitting one if need be."""
        pos = 0
        for i, (orig, length) in enumerate(self.pieces):
            if pos == at:
                return i
            if pos < at < pos + length:
                head = (orig, at - pos)
                tail = (None if orig is None else orig + at - pos, pos + length - at)
                self.pieces[i:i + 1] = [head, tail]
                return i + 1
            pos += length
        return len(self.pieces)

    def replace(self, at, length, new):
        """Bytes [at, at + length) become `new` (foreign bytes)."""
        first = self._split(at)
        last = self._split(at + length)
        self.pieces[first:last] = [(None, len(new))] if new else []
        self.data[at:at + length] = new

    def flip_bits(self, positions):
        """Flips each bit position, one pass over the sorted list."""
        for bit in sorted(positions):
            byte = bit // 8
            self.data[byte] ^= 1 << (bit % 8)
        out, pos, byte_positions = [], 0, sorted({b // 8 for b in positions})
        k = 0
        for orig, length in self.pieces:
            start = pos
            while k < len(byte_positions) and byte_positions[k] < pos + length:
                b = byte_positions[k]
                if b > start:
                    out.append((None if orig is None else orig + start - pos, b - start))
                out.append((None, 1))
                start = b + 1
                k += 1
            if start < pos + length:
                out.append((None if orig is None else orig + start - pos, pos + length - start))
            pos += length
        self.pieces = out

    def untouched(self, blocks):
        """The indices of the original blocks whose bytes lie whole in one piece."""
        starts = [offset for offset, _, _ in blocks]
        kept = set()
        for orig, length in self.pieces:
            if orig is None:
                continue
            k = bisect.bisect_left(starts, orig)
            while k < len(blocks) and blocks[k][0] + blocks[k][1] <= orig + length:
                kept.add(k)
                k += 1
        return kept


def run(cmd, env=None):
    started = time.perf_counter()
    r = subprocess.run(cmd, capture_output=True, env=env)
    return r, time.perf_counter() - started


def env_with(setting):
    env = dict(os.environ)
    env["VEXLOR"] = setting
    return env


def layout(container, plain_size):
    """(offset, stored size, data length) of every block of an intact container."""
    first = 60 + 176
    blocks, offset, left = [], first, plain_size
    while left > 0:
        n = min(FULL, left)
        g = (8 - (n + 20) % 8) % 8
        blocks.append((offset, n + g + 52, n))
        offset += n + g + 52
        left -= n
    assert offset == len(container), "the container is not laid out as the writer lays it out"
    return blocks


LOST = re.compile(rb"^lost: output offset (\d+)(?:, (\d+) bytes( \(length uncertain\))?| to the end)", re.M)


def check(out, report, plain):
    """None, or what is wrong with the output."""
    ranges = [(int(m.group(1)), int(m.group(2)) if m.group(2) else None, bool(m.group(3)))
              for m in LOST.finditer(report)]
    to_end = ranges and ranges[-1][1] is None
    # The last block of a hole at the end is as long as its bytes allow:
    # up to 7 bytes of filler too long.
    guessed = ranges and ranges[-1][2] and ranges[-1][0] + ranges[-1][1] == len(out)
    if not to_end and not (len(out) == len(plain) or guessed and 0 < len(out) - len(plain) < 8):
        return "output of %d bytes, plain text of %d" % (len(out), len(plain))
    pos = 0
    for offset, length, _ in ranges:
        if out[pos:offset] != plain[pos:offset]:
            return "wrong bytes between %d and %d" % (pos, offset)
        end = len(out) if length is None else offset + length
        if any(out[offset:end]):
            return "a lost range at %d holds data" % offset
        pos = end
    if not to_end and out[pos:] != plain[pos:]:
        return "wrong bytes after %d" % pos
    return None


def recovered_bytes(out, plain, blocks, kept):
    total = good = 0
    for k in kept:
        n = blocks[k][2]
        total += n
        if out[k * FULL:k * FULL + n] == plain[k * FULL:k * FULL + n]:
            good += n
    return good, total


# --- damage patterns: (name, function(damaged, rng, ctx)) ---------------------------

def zeros(size, at_end=False):
    def damage(d, rng, ctx):
        length = min(size, len(d.data) - ctx["first"])
        at = len(d.data) - length if at_end else rng.randrange(ctx["first"], len(d.data) - length)
        d.replace(at, length, bytes(length))
    return damage


def random_bytes(size):
    def damage(d, rng, ctx):
        at = rng.randrange(ctx["first"], len(d.data) - size)
        d.replace(at, size, rng.randbytes(size))
    return damage


def inserted_bytes(size):
    def damage(d, rng, ctx):
        at = rng.randrange(ctx["first"], len(d.data))
        d.replace(at, 0, rng.randbytes(size))
    return damage


def removed_sectors(count, run_length=1):
    def damage(d, rng, ctx):
        for _ in range(count):
            sectors = (len(d.data) - run_length * SECTOR) // SECTOR
            at = rng.randrange(ctx["first"] // SECTOR + 1, sectors) * SECTOR
            d.replace(at, run_length * SECTOR, b"")
    return damage


def bit_rot(rate):
    def damage(d, rng, ctx):
        bits = len(d.data) * 8
        first = ctx["first"] * 8
        count = max(1, round((bits - first) * rate))
        d.flip_bits({rng.randrange(first, bits) for _ in range(count)})
    return damage


def foreign(size, inserted):
    def damage(d, rng, ctx):
        other = ctx["foreign"]
        start = rng.randrange(0, len(other) - size)
        at = rng.randrange(ctx["first"], len(d.data) - size)
        d.replace(at, 0 if inserted else size, other[start:start + size])
    return damage


def joined(shift):
    """The head of one copy up to some offset, the tail of another copy from
    `shift` bytes further on (negative: a stretch comes twice)."""
    def damage(d, rng, ctx):
        original = ctx["container"]
        cut = rng.randrange(ctx["first"] + max(0, -shift), len(d.data) - max(0, shift) - FULL_STORED)
        d.replace(cut, len(d.data) - cut, b"")
        tail = original[cut + shift:]
        # The tail is the original's bytes again, mapped as such.
        d.data[cut:cut] = tail
        d.pieces.append((cut + shift, len(tail)))
    return damage


PATTERNS = [
    ("zeros, 512 B", zeros(512)),
    ("zeros, 4 KiB", zeros(4096)),
    ("zeros, 64 KiB", zeros(64 << 10)),
    ("zeros, 256 KiB (9 blocks)", zeros(256 << 10)),
    ("zeros, 1 MiB", zeros(1 << 20)),
    ("zeros, 4 MiB", zeros(4 << 20)),
    ("zeros, 1 MiB over the end", zeros(1 << 20, at_end=True)),
    ("random bytes, 1 MiB", random_bytes(1 << 20)),
    ("random bytes, 1 MiB inserted", inserted_bytes(1 << 20)),
    ("1 sector of 4 KiB removed", removed_sectors(1)),
    ("16 sectors removed, one by one", removed_sectors(16)),
    ("runs of 4 sectors removed, 8 times", removed_sectors(8, 4)),
    ("a run of 60 sectors (240 KiB) removed", removed_sectors(1, 60)),
    ("a run of 256 sectors (1 MiB) removed", removed_sectors(1, 256)),
    ("bit rot, 1e-7", bit_rot(1e-7)),
    ("bit rot, 1e-6", bit_rot(1e-6)),
    ("bit rot, 1e-5", bit_rot(1e-5)),
    ("another container's 1 MiB written over it", foreign(1 << 20, inserted=False)),
    ("another container's 1 MiB inserted", foreign(1 << 20, inserted=True)),
    ("another container's 64 KiB inserted", foreign(64 << 10, inserted=True)),
    ("two copies joined, 1 MiB twice", joined(-(1 << 20))),
    ("two copies joined, 100 KiB missing", joined(100 << 10)),
    ("two copies joined, 1 MiB missing", joined(1 << 20)),
]


def best_of(cmd, env, rounds=2):
    best = None
    for _ in range(rounds):
        r, took = run(cmd, env)
        best = took if best is None else min(best, took)
    return r, best


def measure(args, work):
    plain_path = os.path.join(work, "plain.bin")
    rng = random.Random(2027)
    plain = rng.randbytes(args.size << 20)
    with open(plain_path, "wb") as f:
        f.write(plain)
    container_path = os.path.join(work, "plain.vlk")
    other_path = os.path.join(work, "other.bin")
    with open(other_path, "wb") as f:
        f.write(rng.randbytes(8 << 20))
    setting = env_with("keyiter:1500")
    for src, dst, phrase in ((plain_path, container_path, PHRASE), (other_path, other_path + ".vlk", "other")):
        r, _ = run([args.binary, "-e", "-f", "-q", "-k", phrase, src, dst], setting)
        if r.returncode != 0:
            sys.exit("encryption failed: %s" % r.stdout.decode(errors="replace"))
    container = open(container_path, "rb").read()
    ctx = {"container": container, "foreign": open(other_path + ".vlk", "rb").read()[236:],
           "first": 236}
    blocks = layout(container, len(plain))
    out_path = os.path.join(work, "out.bin")
    _, intact_time = best_of([args.binary, "-d", "-f", "-q", "-k", PHRASE, container_path, out_path], None)

    print("| damage | blocks untouched | recovered ÷ untouched | lowest trial | -dr time × -d intact |")
    print("|---|---:|---:|---:|---:|")
    failures = 0
    for name, damage in PATTERNS:
        good_sum = total_sum = 0
        lowest = 1.0
        times, untouched = [], []
        for trial in range(args.trials):
            d = Damaged(container)
            damage(d, random.Random("%s/%d" % (name, trial)), ctx)
            damaged_path = os.path.join(work, "damaged.vlk")
            with open(damaged_path, "wb") as f:
                f.write(d.data)
            kept = d.untouched(blocks)
            cmd = [args.binary, "-dr", "-f", "-q", "-k", PHRASE, damaged_path, out_path]
            r, took = best_of(cmd, None)
            out = open(out_path, "rb").read()
            r1, _ = run(cmd[:-1] + [out_path + ".1"], env_with("threads:1"))
            out1 = open(out_path + ".1", "rb").read()
            problem = check(out, r.stdout, plain)
            if problem is None and (out1 != out or r1.stdout != r.stdout):
                problem = "threads:1 gave another output or report"
            if problem is not None:
                failures += 1
                print("FAILED: %s, trial %d: %s" % (name, trial, problem), file=sys.stderr)
            good, total = recovered_bytes(out, plain, blocks, kept)
            good_sum += good
            total_sum += total
            lowest = min(lowest, good / total if total else 1.0)
            times.append(took / intact_time)
            untouched.append(len(kept))
        print("| %s | %d of %d | %.4f | %.4f | %.2f |" % (
            name, round(sum(untouched) / len(untouched)), len(blocks),
            good_sum / total_sum if total_sum else 1.0, lowest, sorted(times)[len(times) // 2]))
        sys.stdout.flush()
    print()
    print("%d MiB of plain text, %d blocks, %d trials of each pattern; -d of the intact container: %.3f s"
          % (args.size, len(blocks), args.trials, intact_time))
    return failures


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-b", dest="binary", default=os.path.join(root, "build", "vexlor"))
    parser.add_argument("-s", dest="size", type=int, default=32)
    parser.add_argument("-t", dest="trials", type=int, default=3)
    parser.add_argument("-w", dest="scratch", default=os.environ.get("TMPDIR", "/tmp"))
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vexlor-damage.", dir=args.scratch)
    try:
        failures = measure(args, work)
    finally:
        shutil.rmtree(work)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
