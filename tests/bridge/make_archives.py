#!/usr/bin/python3
"""Writes the hostile and damaged archives of the unzip tests into a folder:
python3 make_archives.py FOLDER.

Each archive starts with a harmless member, so that a library which unpacked
members one by one before looking at the rest would already have written
something when it meets the bad one."""

import os
import stat
import struct
import sys
import zipfile
import zlib


def plain(path, members):
    with zipfile.ZipFile(path, "w") as z:
        for name, data in members:
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def link(path):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("ok.txt", b"fine")
        info = zipfile.ZipInfo("evil")
        info.create_system = 3  # Unix
        info.external_attr = (stat.S_IFLNK | 0o777) << 16
        z.writestr(info, b"/etc")


def patch_sizes(path, name, size):
    """Rewrites the unpacked size of a member in its local header and in the
    central directory, keeping everything else."""
    data = bytearray(open(path, "rb").read())
    encoded = name.encode()
    pos = 0
    while True:
        pos = data.find(b"PK\x03\x04", pos)
        if pos < 0:
            break
        n = struct.unpack_from("<H", data, pos + 26)[0]
        if data[pos + 30: pos + 30 + n] == encoded:
            struct.pack_into("<I", data, pos + 22, size)
        pos += 4
    pos = 0
    while True:
        pos = data.find(b"PK\x01\x02", pos)
        if pos < 0:
            break
        n = struct.unpack_from("<H", data, pos + 28)[0]
        if data[pos + 46: pos + 46 + n] == encoded:
            struct.pack_into("<I", data, pos + 24, size)
        pos += 4
    open(path, "wb").write(bytes(data))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    harmless = ("ok.txt", b"fine")
    for label, name in [("dotdot", "../x.txt"), ("deep", "a/../../x.txt"), ("absolute", "/tmp/x.txt"),
                        ("drive", "C:x.txt"), ("backslash", "a\\..\\..\\x.txt"), ("dots", "a/.../x.txt"),
                        ("device", "a/con<1>.txt")]:
        plain(os.path.join(folder, label + ".zip"), [harmless, (name, b"escaped")])
    link(os.path.join(folder, "link.zip"))

    # A stored member whose bytes no longer match its CRC.
    body = b"0123456789" * 400
    crc = os.path.join(folder, "badcrc.zip")
    with zipfile.ZipFile(crc, "w") as z:
        z.writestr(harmless[0], harmless[1])
        z.writestr("data.bin", body, compress_type=zipfile.ZIP_STORED)
    raw = bytearray(open(crc, "rb").read())
    at = raw.find(body)
    raw[at + 1000] ^= 0xFF
    open(crc, "wb").write(bytes(raw))

    # The archive cut in the middle of its second member.
    whole = os.path.join(folder, "whole.zip")
    plain(whole, [harmless, ("big.bin", os.urandom(20000))])
    raw = open(whole, "rb").read()
    open(os.path.join(folder, "cut.zip"), "wb").write(raw[: len(raw) // 2])

    # A member that holds more than it declares (its CRC is right for the
    # whole data, so only the size tells).
    long_member = os.path.join(folder, "oversize.zip")
    plain(long_member, [harmless, ("more.txt", b"x" * 5000)])
    patch_sizes(long_member, "more.txt", 100)

    open(os.path.join(folder, "notzip.zip"), "wb").write(b"this is not an archive" * 10)

    # A member that declares nearly 4 GiB while it holds a few bytes: only
    # what it declares can tell the unpacker how much room it needs.
    huge = os.path.join(folder, "huge.zip")
    plain(huge, [harmless, ("big.bin", b"small")])
    patch_sizes(huge, "big.bin", 0xFFFFFFF0)

    # More files than a component record can list (208).
    plain(os.path.join(folder, "many.zip"), [("f%03d.txt" % i, b"x") for i in range(209)])


if __name__ == "__main__":
    main(sys.argv[1])
