#!/usr/bin/python3
"""An independent reader of packed frames, written from their layout:

  "QELH", u32 frame length (little-endian, from "QELH" to "QELF" inclusive),
  items: u16 id, u8 type, then for types 1-4 a number of 1, 2, 2 or 4 bytes
  (little-endian), for types 5-9 a u32 length and that many bytes; "QELF".

Prints, for each file given, the frames one after the other, each as a list
of (id, type, value): numbers as numbers, texts as strings (latin-1), and
the bytes of anything that is left after the last frame as "rest:<hex>".
"""

import struct
import sys

SIZES = {1: 1, 2: 2, 3: 2, 4: 4}


def frames(data):
    out = []
    pos = 0
    while pos + 12 <= len(data) and data[pos:pos + 4] == b"QELH":
        (length,) = struct.unpack_from("<I", data, pos + 4)
        end = pos + length
        if length < 12 or end > len(data) or data[end - 4:end] != b"QELF":
            raise ValueError("bad frame at %d" % pos)
        items = []
        at = pos + 8
        while at < end - 4:
            ident, kind = struct.unpack_from("<HB", data, at)
            at += 3
            if kind in SIZES:
                n = SIZES[kind]
                value = int.from_bytes(data[at:at + n], "little")
                at += n
            else:
                (n,) = struct.unpack_from("<I", data, at)
                at += 4
                value = data[at:at + n].decode("latin-1")
                at += n
            items.append((ident, kind, value))
        if at != end - 4:
            raise ValueError("items run into the end mark at %d" % pos)
        out.append(items)
        pos = end
    if pos < len(data):
        out.append("rest:" + data[pos:].hex())
    return out


if __name__ == "__main__":
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            print(frames(f.read()))
