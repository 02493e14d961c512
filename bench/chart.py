#!/usr/bin/env python3
"""Draws the table of bench/compare.sh -o as an SVG bar chart.

Usage: bench/chart.py results.tsv chart.svg [title]

One horizontal bar per command: its median time as a multiple of `openssl
dgst -md5` on the same file (shorter is faster), with the value printed
beside it, and a whisker from the fastest to the slowest round where the
table has them (columns x_md5_min and x_md5_max).  vexlor's fast build, its
portable build, the keystream alone and the other tools each have a colour.
Plain SVG written by hand, so nothing beyond Python is needed.
"""
import html
import sys


def group(label):
    if label.startswith("vexlor "):
        return "#1f77b4", "vexlor"
    if label.startswith("portable "):
        return "#9ecae1", "vexlor, portable build"
    if label.startswith("keystream-only"):
        return "#ff7f0e", "keystream alone"
    return "#bdbdbd", "other tools"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rows = []
    with open(sys.argv[1]) as f:
        header = f.readline().rstrip("\n").split("\t")
        col = header.index("x_md5")
        lo = header.index("x_md5_min") if "x_md5_min" in header else None
        hi = header.index("x_md5_max") if "x_md5_max" in header else None
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) > col:
                value = float(fields[col])
                low = float(fields[lo]) if lo is not None and len(fields) > lo else value
                high = float(fields[hi]) if hi is not None and len(fields) > hi else value
                rows.append((fields[0], value, low, high))
    title = sys.argv[3] if len(sys.argv) > 3 else "time as a multiple of openssl dgst -md5"

    bar_h, gap, left, right, top = 18, 6, 230, 90, 48
    width = 760
    plot_w = width - left - right
    top_value = max(max(v, h) for _, v, _, h in rows)
    scale = plot_w / max(top_value, 1.0)
    height = top + len(rows) * (bar_h + gap) + 50

    out = []
    out.append(f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
               f'font-family="sans-serif" font-size="12">')
    out.append(f'<rect width="{width}" height="{height}" fill="white"/>')
    out.append(f'<text x="{width / 2}" y="20" text-anchor="middle" font-size="14">'
               f'{html.escape(title)}</text>')
    # Grid lines at whole multiples, the one at 1 (openssl md5) stronger.
    step = 1 if top_value <= 8 else 2
    m = 0
    while m <= top_value + 1e-9:
        x = left + m * scale
        stroke = "#d62728" if m == 1 else "#e0e0e0"
        out.append(f'<line x1="{x:.1f}" y1="{top - 6}" x2="{x:.1f}" '
                   f'y2="{top + len(rows) * (bar_h + gap)}" stroke="{stroke}"/>')
        out.append(f'<text x="{x:.1f}" y="{top - 10}" text-anchor="middle" fill="#555">{m}×</text>')
        m += step
    for i, (label, value, low, high) in enumerate(rows):
        y = top + i * (bar_h + gap)
        colour, _ = group(label)
        out.append(f'<text x="{left - 8}" y="{y + bar_h - 5}" text-anchor="end">'
                   f'{html.escape(label)}</text>')
        out.append(f'<rect x="{left}" y="{y}" width="{value * scale:.1f}" height="{bar_h}" '
                   f'fill="{colour}"/>')
        if high > low:
            mid = y + bar_h / 2
            x0, x1 = left + low * scale, left + high * scale
            out.append(f'<line x1="{x0:.1f}" y1="{mid:.1f}" x2="{x1:.1f}" y2="{mid:.1f}" stroke="black"/>')
            for x in (x0, x1):
                out.append(f'<line x1="{x:.1f}" y1="{y + 4}" x2="{x:.1f}" y2="{y + bar_h - 4}" stroke="black"/>')
        out.append(f'<text x="{left + max(value, high) * scale + 6:.1f}" y="{y + bar_h - 5}">{value:.2f}</text>')
    # Legend.
    y = top + len(rows) * (bar_h + gap) + 22
    x = 20  # four names do not fit right of the labels
    legend = [("#1f77b4", "vexlor"), ("#9ecae1", "vexlor, portable build"),
              ("#ff7f0e", "keystream alone"), ("#bdbdbd", "other tools")]
    for colour, name in legend:
        out.append(f'<rect x="{x}" y="{y - 11}" width="12" height="12" fill="{colour}"/>')
        out.append(f'<text x="{x + 18}" y="{y}">{html.escape(name)}</text>')
        x += 30 + 8 * len(name)
    out.append("</svg>")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
