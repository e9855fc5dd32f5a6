#!/usr/bin/env python3
"""Writes the caption-button picture strip the tests use: a 24-bit BMP of
8 x 4 cells of 8 x 8 pixels. Cell (column 0, row 1) carries the hit colours:
columns 0-2 red (button 1), 3-4 green (button 2), 5 yellow (button 3),
6 the red of 0xFE (no button), 7 blue (no button). Every other pixel is
grey. Usage: caption_strip.py out.bmp"""
import struct
import sys

W, H = 64, 32
grey = (128, 128, 128)
hit = {0: (255, 0, 0), 1: (255, 0, 0), 2: (255, 0, 0), 3: (0, 255, 0), 4: (0, 255, 0), 5: (255, 255, 0),
       6: (254, 0, 0), 7: (0, 0, 255)}


def colour(x, y):
    if 8 <= y < 16 and x < 8:
        return hit[x]
    return grey


stride = (W * 3 + 3) & ~3
rows = b""
for y in reversed(range(H)):  # bottom-up
    row = b"".join(bytes((b, g, r)) for (r, g, b) in (colour(x, y) for x in range(W)))
    rows += row + b"\0" * (stride - len(row))
header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
with open(sys.argv[1], "wb") as f:
    f.write(header + info + rows)
