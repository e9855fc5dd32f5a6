#!/usr/bin/python3
"""The connection set-up as the organizer stored it, read with the
organizer's own independent store reader (tests/organizer/vm_reader.py)
and the independent decoder of packed frames (packed_frames.py), sharing
no code with the client.

    organizer_tree.py STORE_FILE

Prints, below the item named "Connectivity", one line an item: its depth
below that item, kind and name; then, for an item with data, the frames of
its data as packed_frames reads them. Exits 1 when the store is faulty.
"""

import io
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "organizer"))
sys.path.insert(0, HERE)

import packed_frames  # noqa: E402
import vm_reader  # noqa: E402


def main(path):
    with open(path, "rb") as f:
        store = vm_reader.Store(f.read())
    faults, _ = store.check()
    out = io.StringIO()
    faults += vm_reader.tree(store, out)
    if faults:
        print("faults: " + "; ".join(faults))
        return 1
    base = None
    for line in out.getvalue().splitlines():
        head, rest = line.split(" ", 7)[:7], line.split(" ", 7)[7]
        depth, kind = int(head[0]), int(head[2])
        name, tag, data_item = rest.split("|")
        if base is not None and depth <= base:
            base = None
        if name == "Connectivity" and base is None:
            base = depth
            continue
        if base is None:
            continue
        print("%d %d %s" % (depth - base, kind, name))
        data_item = int(data_item)
        if data_item:
            payload = store.item(data_item)
            print("   " + repr(packed_frames.frames(payload)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
