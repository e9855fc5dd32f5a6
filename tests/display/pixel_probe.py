#!/usr/bin/python3
"""Prints the colours of pixels of PNG pictures, read with PIL.

usage: pixel_probe.py <png> x,y [x,y ...] [<png> x,y ...]
Each argument without a comma names the picture whose points follow.
Prints one line per point: the colour as six hex digits RRGGBB.
"""

import sys

from PIL import Image


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    picture = None
    for arg in sys.argv[1:]:
        if "," not in arg:
            picture = Image.open(arg).convert("RGB")
            continue
        if picture is None:
            raise SystemExit(__doc__)
        x, y = (int(v) for v in arg.split(","))
        r, g, b = picture.getpixel((x, y))
        print("%02X%02X%02X" % (r, g, b))


if __name__ == "__main__":
    main()
