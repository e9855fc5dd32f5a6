#!/usr/bin/env python3
"""An independent reader of the organizer's paged store files ("QELVM100").

Written from the description of the file format and the item record alone,
sharing no code with the client. Commands:

  check FILE...   checks each file: header, free list, item table, every
                  entry and block; prints one line per file ("ok ..." or the
                  faults) and exits with 1 when any file is faulty.
  items FILE      prints "item length sha1" for every item with data.
  tree FILE       lists the item tree from the master item, one item a line:
                  depth, item number, kind, flags (without the two bits that
                  are ignored on reading, 0x20000 and 0x40000), data0-2,
                  name, tag, data item; items reached twice or through a
                  loop are reported.
"""
import hashlib
import struct
import sys

MAGIC = b"QELVM100\0"
HEADER = 34
BLOCK_MAGIC = 0x5352
RECORD = 126


class Fault(Exception):
    pass


class Store:
    def __init__(self, data):
        self.data = data
        if len(data) < HEADER:
            raise Fault("file shorter than the header")
        if data[:9] != MAGIC:
            raise Fault("magic is not QELVM100")
        (self.table_offset, self.growth, self.capacity, self.master,
         self.reserved) = struct.unpack_from("<IIHII", data, 16)
        self.data_start = HEADER + 2 + 8 * self.capacity
        if len(data) < self.data_start:
            raise Fault("file shorter than its free-list area")
        count = struct.unpack_from("<H", data, HEADER)[0]
        if count > self.capacity:
            raise Fault("free list holds %d extents, capacity %d" % (count, self.capacity))
        self.free = [struct.unpack_from("<II", data, HEADER + 2 + 8 * i) for i in range(count)]
        self.entries = []
        self.table_block = None
        if self.table_offset != 0:
            kind, length = self.block_header(self.table_offset)
            if kind != 1:
                raise Fault("table block at %d has kind %d" % (self.table_offset, kind))
            if length < 4:
                raise Fault("table block too short")
            n = struct.unpack_from("<I", data, self.table_offset + 8)[0]
            if 4 + 4 * n > length:
                raise Fault("table count %d does not fit its block" % n)
            self.entries = list(struct.unpack_from("<%dI" % n, data, self.table_offset + 12))
            self.table_block = (self.table_offset, length + 8)

    def block_header(self, offset):
        if offset < self.data_start or offset + 8 > len(self.data):
            raise Fault("block at %d lies outside the data area" % offset)
        magic, kind, length = struct.unpack_from("<HHI", self.data, offset)
        if magic != BLOCK_MAGIC:
            raise Fault("block at %d has no block magic" % offset)
        if offset + 8 + length > len(self.data):
            raise Fault("block at %d runs past the end of the file" % offset)
        return kind, length

    def item(self, n):
        """The payload of item n, or None."""
        if n <= 0 or n >= len(self.entries) or self.entries[n] <= 1:
            return None
        offset = self.entries[n]
        kind, length = self.block_header(offset)
        return self.data[offset + 8:offset + 8 + length]

    def check(self):
        faults = []
        used = []  # (begin, end, what)
        if self.table_block:
            used.append((self.table_block[0], sum(self.table_block), "table"))
        for n, e in enumerate(self.entries):
            if n == 0:
                if e != 0:
                    faults.append("entry 0 is used")
                continue
            if e <= 1:
                continue
            try:
                kind, length = self.block_header(e)
            except Fault as f:
                faults.append("item %d: %s" % (n, f))
                continue
            if kind != 0:
                faults.append("item %d: block kind %d" % (n, kind))
            used.append((e, e + 8 + length, "item %d" % n))
        previous_end = self.data_start
        for offset, length in self.free:
            if length == 0:
                faults.append("empty extent at %d" % offset)
            if offset < previous_end:
                faults.append("extent at %d is out of order or overlaps" % offset)
            elif offset == previous_end and offset != self.data_start:
                faults.append("extent at %d touches the one before" % offset)
            if offset + length > len(self.data):
                faults.append("extent at %d runs past the end" % offset)
            previous_end = offset + length
            used.append((offset, offset + length, "free extent %d" % offset))
        used.sort()
        for a, b in zip(used, used[1:]):
            if b[0] < a[1]:
                faults.append("%s overlaps %s" % (a[2], b[2]))
        live = sum(end - begin for begin, end, what in used)
        unaccounted = len(self.data) - self.data_start - live
        return faults, unaccounted


def record(data):
    kind, flags, d0, d1, d2 = struct.unpack_from("<HIIII", data, 0)
    name = data[18:98].split(b"\0")[0].decode("latin-1")
    tag = data[98:106].split(b"\0")[0].decode("latin-1")
    data_item, nxt, prev, parent, child = struct.unpack_from("<IIIII", data, 106)
    return dict(kind=kind, flags=flags, d0=d0, d1=d1, d2=d2, name=name, tag=tag,
                data_item=data_item, next=nxt, child=child)


def tree(store, out):
    seen = set()
    faults = []
    stack = [(store.master, 0)] if store.master else []
    while stack:
        n, depth = stack.pop()
        while n:
            if n in seen:
                faults.append("item %d reached twice" % n)
                break
            seen.add(n)
            payload = store.item(n)
            if payload is None or len(payload) != RECORD:
                faults.append("item %d has no %d-byte record" % (n, RECORD))
                break
            r = record(payload)
            out.write("%d %d %d 0x%x %d %d %d %s|%s|%d\n" % (
                depth, n, r["kind"], r["flags"] & ~0x60000, r["d0"], r["d1"], r["d2"],
                r["name"], r["tag"], r["data_item"]))
            if r["child"]:
                # The children are listed before the next sibling.
                stack.append((r["next"], depth))
                n, depth = r["child"], depth + 1
                continue
            n = r["next"]
    return faults


def main(argv):
    if len(argv) < 3 or argv[1] not in ("check", "items", "tree"):
        sys.stderr.write(__doc__)
        return 2
    command = argv[1]
    status = 0
    for path in argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        try:
            store = Store(data)
            if command == "check":
                faults, unaccounted = store.check()
                if faults:
                    status = 1
                    print("%s: %s" % (path, "; ".join(faults)))
                else:
                    print("ok %s items=%d free=%d unaccounted=%d" % (
                        path, sum(1 for e in store.entries[1:] if e > 1), len(store.free), unaccounted))
            elif command == "items":
                for n in range(1, len(store.entries)):
                    payload = store.item(n)
                    if payload is not None:
                        print("%d %d %s" % (n, len(payload), hashlib.sha1(payload).hexdigest()))
            else:
                faults = tree(store, sys.stdout)
                for f in faults:
                    print("fault " + f)
                if faults:
                    status = 1
        except Fault as f:
            status = 1
            print("%s: %s" % (path, f))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
