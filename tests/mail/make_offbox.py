"""Writes old offline-mail records as the previous version kept them, for
the conversion test. Each record (little-endian): a 32-byte header (u16 at
8 the mail kind, u32 at 24 the mail id, u32 at 28 the id forwarded), seven
zero-terminated texts (date, from, to, cc, bcc, subject, screen name), then
pieces: u32 L (kind and data), u16 kind, L - 2 bytes; kind 0 text, kind 1 a
file (u32 value23, u32 size, u32 value24, 4 unused bytes, the name).

Output: for each record u32 record id, u32 length, the bytes (all
little-endian). Record ids carry the folder (0 received, 1 waiting) in
their upper 16 bits."""

import struct
import sys


def header(kind, mail_id, forward=0):
    h = bytearray(32)
    struct.pack_into("<H", h, 8, kind)
    struct.pack_into("<II", h, 24, mail_id, forward)
    return bytes(h)


def texts(*values):
    return b"".join(v.encode("latin-1") + b"\0" for v in values)


def piece(kind, data, length=None):
    return struct.pack("<IH", len(data) + 2 if length is None else length, kind) + data


def file_piece(size, name, length=None):
    data = struct.pack("<III4s", 7, size, 9, b"\0" * 4) + name.encode("latin-1")
    return piece(1, data, length)


def std_texts(subject, to="me@example.com"):
    return texts("03/01/1997", "ann@example.com", to, "", "", subject, "Member")


RECORDS = [
    # received mail (folder 0)
    (0x00001, header(12, 501) + std_texts("With a file") + piece(0, b"Hello there") + file_piece(1234, "a.txt")
     + b"\0\0"),
    (0x00002, header(12, 502) + std_texts("Texts end at the end")),
    (0x00003, header(12, 503) + std_texts("Odd kind") + piece(5, b"skip me") + piece(0, b"kept text")),
    (0x00004, header(12, 504) + std_texts("L below 2") + piece(0, b"", length=1) + b"tail bytes"),
    (0x00005, header(12, 505) + std_texts("File L below 18") + file_piece(10, "b.txt", length=10)),
    (0x00006, header(12, 506) + std_texts("Runs past") + piece(0, b"first") + piece(0, b"short", length=4000)),
    (0x00007, header(12, 507) + b"03/01/1997\0unterminated"),
    # waiting mail (folder 1)
    (0x10001, header(8, 0) + std_texts("Waiting one", to="zed@example.com") + piece(0, b"to send")),
]


def main():
    # "good": only the records that convert.
    good = len(sys.argv) > 2 and sys.argv[2] == "good"
    with open(sys.argv[1], "wb") as out:
        for record_id, data in RECORDS:
            if good and record_id in (4, 5, 7):
                continue
            out.write(struct.pack("<II", record_id, len(data)) + data)


if __name__ == "__main__":
    main()
