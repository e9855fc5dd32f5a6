#!/usr/bin/env python3
"""Adds protected records as a store older than version 4.0 holds them.

The client's own database never writes such records: their bytes are
scrambled with a fixed one-byte XOR (0x5A here, the set-up library's
constant). Usage: add_scrambled.py STORE GID HEXDATA [GID HEXDATA ...]
appends one record per pair to the data file STORE, each a 26-byte header
("R2D2", u32 gid, u32 length, u16 flags, u32 stamp, u32 expiry, u32 own
offset; little-endian) with the flags 'b' | 0x0200 (protected) | 0x2000, and
deletes the store's index file so that the client builds it again.
"""
import os
import struct
import sys

SCRAMBLE = 0x5A


def main():
    path, pairs = sys.argv[1], sys.argv[2:]
    with open(path, "r+b") as f:
        f.seek(0, os.SEEK_END)
        for gid_text, hex_data in zip(pairs[0::2], pairs[1::2]):
            data = bytes(b ^ SCRAMBLE for b in bytes.fromhex(hex_data))
            offset = f.tell()
            flags = ord("b") | 0x0200 | 0x2000
            f.write(struct.pack("<4sIIHIII", b"R2D2", int(gid_text, 16), len(data), flags, 0, 0, offset))
            f.write(data)
    index = os.path.splitext(path)[0] + ".ind"
    if os.path.exists(index):
        os.remove(index)


if __name__ == "__main__":
    main()
