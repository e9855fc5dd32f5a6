#!/usr/bin/python3
"""Decodes a record of the toolbar list store "Toolbar.lst" as text.

Written from the record's tables alone (it shares nothing with the client):

  record  u32 stamp, u16 entry count, entries
  entry   32-byte screen name (zero-ended), u16 rest length,
          21-byte header (u8 floating, u8 window hidden, u8 position,
          i32 left, top, right, bottom, u16 zero), the toolbar's group body
  body    u16 item count, u8 hidden, items; each item a code byte:
            1: u32 RID, u8 hidden
            2: u32 picture, u8 organizer, text name, then u32 item number
               (organizer) or text URL, then text label
            3: a group body
  All numbers little-endian; texts end with a zero byte.

Prints one line per record part, indented by nesting:
  stamp=<n> entries=<n>
  entry name=<name> floating=<n> hidden=<n> position=<n> rect=<l>,<t>,<r>,<b>
    group items=<n> hidden=<n>
      standard rid=<n> hidden=<n>
      place picture=<n> name=<text> item=<n> | url=<text> label=<text>
and "error <what>" when the bytes end early or hold an unknown code.

usage: toolbar_list.py <record file>
"""

import struct
import sys


class Short(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise Short("short")
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def text(self):
        end = self.data.find(b"\0", self.at)
        if end < 0:
            raise Short("text without end")
        value = self.data[self.at:end].decode("cp1252")
        self.at = end + 1
        return value


def body(r, depth, out):
    count = r.u16()
    hidden = r.u8()
    pad = "  " * depth
    out.append("%sgroup items=%d hidden=%d" % (pad, count, hidden))
    for _ in range(count):
        code = r.u8()
        if code == 1:
            out.append("%s  standard rid=%d hidden=%d" % (pad, r.u32(), r.u8()))
        elif code == 2:
            picture = r.u32()
            organizer = r.u8()
            name = r.text()
            where = "item=%d" % r.u32() if organizer == 1 else "url=%s" % r.text()
            out.append("%s  place picture=%d name=%s %s label=%s" % (pad, picture, name, where, r.text()))
        elif code == 3:
            body(r, depth + 1, out)
        else:
            raise Short("unknown code %d" % code)


def decode(data):
    out = []
    r = Reader(data)
    try:
        stamp = r.u32()
        count = r.u16()
        out.append("stamp=%d entries=%d" % (stamp, count))
        for _ in range(count):
            raw = r.take(32)
            name = raw.split(b"\0", 1)[0].decode("cp1252")
            rest = r.u16()
            entry = Reader(r.take(rest))
            floating, hidden, position = entry.u8(), entry.u8(), entry.u8()
            rect = [entry.i32() for _ in range(4)]
            entry.u16()
            out.append("entry name=%s floating=%d hidden=%d position=%d rect=%s" %
                       (name, floating, hidden, position, ",".join(str(v) for v in rect)))
            body(entry, 1, out)
            if entry.at != len(entry.data):
                out.append("error %d bytes after the body" % (len(entry.data) - entry.at))
        if r.at != len(data):
            out.append("error %d bytes after the entries" % (len(data) - r.at))
    except Short as e:
        out.append("error %s" % e)
    return "\n".join(out)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as f:
        print(decode(f.read()))


if __name__ == "__main__":
    main()
