#!/usr/bin/python3
"""Reads the stored forms the connection sequence opens (app/FORMS, one file
per record id holding its atom stream) with the host simulator's atom
decoder: each must start and end its stream, set its record id as the
creation context, and hold an object of every record id (RID) that the
sequence writes to.

usage: stored_forms_check.py <FORMS folder>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "host"))

from qelhost import atoms  # noqa: E402

MAN = 1
PRESET_GID_CONTEXT, START_OBJECT, PRESET_RID = 22, 0, 51

# Record id -> RIDs of objects the sequence addresses.
FORMS = {
    0x002000DD: [],    # sign-on form
    0x00201771: [4],   # connection status: object 4 shows the status text
    0x002000F1: [1],   # connection log: object 1 holds the log
    0x002017B8: [],    # nothing to dial
    0x00297BC6: [1],   # connection report: object 1 holds the report
    0x00295DE0: [],    # the three forms of the keyboard query
    0x00298107: [],
    0x00293467: [],
}


def main():
    folder = sys.argv[1]
    failures = []
    for gid, rids in FORMS.items():
        path = os.path.join(folder, "%08X" % gid)
        try:
            with open(path, "rb") as f:
                decoded = atoms.decode(f.read())
        except (OSError, atoms.EncodingError) as e:
            failures.append("%08X: %s" % (gid, e))
            continue
        if decoded[0][:2] != (0, 1) or decoded[-1][:2] != (0, 2):
            failures.append("%08X: the stream does not start and end" % gid)
        context = [int.from_bytes(d, "big") for p, a, d in decoded if (p, a) == (MAN, PRESET_GID_CONTEXT)]
        if context != [gid]:
            failures.append("%08X: creation context %s" % (gid, context))
        preset = [int.from_bytes(d, "big") for p, a, d in decoded if (p, a) == (MAN, PRESET_RID)]
        for rid in rids:
            if rid not in preset:
                failures.append("%08X: no object with RID %d" % (gid, rid))
    if failures:
        print("\n".join(failures))
        return 1
    print("%d forms read" % len(FORMS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
