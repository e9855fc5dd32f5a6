#!/usr/bin/python3
"""Prints the colours of pixels of PNG pictures, read with PIL.

usage: pixel_probe.py <png> x,y|#RRGGBB ... [<png> ...]
Each argument without a comma or "#" names the picture whose probes
follow. Prints one line per probe: for a point x,y its colour as six hex
digits RRGGBB; for #RRGGBB the number of pixels of that colour, in hex.
"""

import sys

from PIL import Image


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    picture = None
    for arg in sys.argv[1:]:
        if "," not in arg and not arg.startswith("#"):
            picture = Image.open(arg).convert("RGB")
            continue
        if picture is None:
            raise SystemExit(__doc__)
        if arg.startswith("#"):
            wanted = tuple(bytes.fromhex(arg[1:]))
            print("%X" % sum(1 for c in picture.getdata() if c == wanted))
            continue
        x, y = (int(v) for v in arg.split(","))
        r, g, b = picture.getpixel((x, y))
        print("%02X%02X%02X" % (r, g, b))


if __name__ == "__main__":
    main()
