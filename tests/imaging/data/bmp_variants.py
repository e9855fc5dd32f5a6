#!/usr/bin/python3
"""Rewrites an uncompressed Windows bitmap as one of the variants the reader
tests need, following the published BMP layout (14-byte file header, then
the information header, the colour table and the rows):

  rle4 IN OUT     a 4-bit file coded as RLE4 (runs of alternating nibbles,
                  absolute stretches, end of line, end of bitmap)
  topdown IN OUT  rows stored top-down, announced by a negative height
  gap IN OUT N    N filler bytes between the colour table and the rows, the
                  file header's offset pointing past them
  bmp3 IN OUT     a file with a larger information header (5-5-5 bit fields
                  or none) rewritten with the 40-byte header, uncompressed

Standard library only; the pictures themselves come from ImageMagick."""
import struct
import sys


def parse(data):
    if data[:2] != b"BM":
        sys.exit("not a BMP file")
    bits_at = struct.unpack_from("<I", data, 10)[0]
    hsize, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    colours = struct.unpack_from("<I", data, 46)[0]
    return bits_at, hsize, width, height, bits, compression, colours


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def rows_of(data, bits_at, width, height, bits):
    s = stride(width, bits)
    return [data[bits_at + r * s: bits_at + (r + 1) * s] for r in range(abs(height))]


def with_sizes(head, body, compression=None):
    out = bytearray(head) + body
    struct.pack_into("<I", out, 2, len(out))
    struct.pack_into("<I", out, 10, len(head))
    struct.pack_into("<I", out, 34, len(body))
    if compression is not None:
        struct.pack_into("<I", out, 30, compression)
    return bytes(out)


def rle4_row(pixels):
    """Codes one row of 4-bit pixels: a stretch whose pixels alternate
    between two values (or repeat one) of 4 or more goes out as a run,
    anything else as an absolute stretch of 3 or more, or a short run."""
    out = bytearray()
    i, n = 0, len(pixels)

    def run_at(i):
        a = pixels[i]
        b = pixels[i + 1] if i + 1 < n else a
        k = i
        while k < n and k - i < 255 and pixels[k] == (a if (k - i) % 2 == 0 else b):
            k += 1
        return k - i, a << 4 | b

    while i < n:
        length, value = run_at(i)
        if length >= 4 or n - i < 3:
            length = max(1, min(length, n - i))
            out += bytes([length, value])
            i += length
            continue
        start = i
        while i < n and i - start < 255 and (run_at(i)[0] < 4 or i - start < 3):
            i += 1
        stretch = pixels[start:i]
        if len(stretch) < 3:
            for p in stretch:
                out += bytes([1, p << 4])
            continue
        packed = bytearray()
        for k in range(0, len(stretch), 2):
            low = stretch[k + 1] if k + 1 < len(stretch) else 0
            packed.append(stretch[k] << 4 | low)
        if len(packed) % 2:
            packed.append(0)
        out += bytes([0, len(stretch)]) + packed
    return out + b"\0\0"


def main():
    mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    data = open(src, "rb").read()
    bits_at, hsize, width, height, bits, compression, colours = parse(data)
    if compression not in (0, 3) or hsize < 40:
        sys.exit("an uncompressed file with a 40-byte or larger header is needed")
    head, rows = data[:bits_at], rows_of(data, bits_at, width, height, bits)
    if mode == "rle4":
        if bits != 4 or height < 0:
            sys.exit("a bottom-up 4-bit file is needed")
        body = bytearray()
        for row in rows:
            pixels = [row[x // 2] >> (0 if x % 2 else 4) & 15 for x in range(width)]
            body += rle4_row(pixels)
        body += b"\0\1"
        out = with_sizes(head, bytes(body), compression=2)
    elif mode == "topdown":
        out = bytearray(with_sizes(head, b"".join(reversed(rows))))
        struct.pack_into("<i", out, 22, -height)
    elif mode == "gap":
        out = with_sizes(head + b"\xEE" * int(sys.argv[4]), b"".join(rows))
    elif mode == "bmp3":
        if compression == 3:
            masks = struct.unpack_from("<III", data, 54)
            if bits != 16 or masks != (0x7C00, 0x03E0, 0x001F):
                sys.exit("only 5-5-5 bit fields have a 40-byte equivalent")
        table = data[14 + hsize:bits_at] if bits <= 8 else b""
        info = bytearray(data[14:54])
        struct.pack_into("<I", info, 0, 40)
        out = with_sizes(data[:14] + info + table, b"".join(rows), compression=0)
    else:
        sys.exit("unknown mode " + mode)
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main()
