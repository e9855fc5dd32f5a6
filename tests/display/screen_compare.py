#!/usr/bin/python3
"""Compares a rectangle of two PNG pictures pixel by pixel, read with PIL.

usage: screen_compare.py <a.png> <b.png> left top right bottom
Prints the number of pixels inside the rectangle (right and bottom
excluded) whose colours differ, then up to five of them as x,y RRGGBB/RRGGBB.
"""

import sys

from PIL import Image


def main():
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    a = Image.open(sys.argv[1]).convert("RGB")
    b = Image.open(sys.argv[2]).convert("RGB")
    left, top, right, bottom = (int(v) for v in sys.argv[3:7])
    right = min(right, a.width, b.width)
    bottom = min(bottom, a.height, b.height)
    pa, pb = a.load(), b.load()
    differ = []
    for y in range(max(top, 0), bottom):
        for x in range(max(left, 0), right):
            if pa[x, y] != pb[x, y]:
                differ.append((x, y, pa[x, y], pb[x, y]))
    print(len(differ))
    for x, y, ca, cb in differ[:5]:
        print("%d,%d %02X%02X%02X/%02X%02X%02X" % ((x, y) + ca + cb))


if __name__ == "__main__":
    main()
