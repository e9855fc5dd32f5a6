#!/usr/bin/python3
"""Reads the stored forms the connectivity tool opens (app/FORMS, one file
per record id holding its atom stream) with the host simulator's atom
decoder: each must start and end its stream, set its record id as the
creation context, and hold an object of every record id (RID) that the
sequence writes to.

usage: stored_forms_check.py <FORMS folder>
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host"))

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
    # The access-number forms and the set-up forms the tool fills.
    0x00295202: [1, 2, 3, 4, 6],            # search
    0x00297B50: [1, 2, 3, 4, 6],            # search after an update
    0x00295205: [1, 2],                     # results: the two views
    0x002956AC: [],                         # waiting for the host
    0x0029438E: [1, 2, 3, 4, 5, 6, 7, 8],   # number information
    0x00295EA7: [1, 2, 3, 5, 6, 11],        # add a number
    0x002015FA: [1],                        # dial for access numbers
    0x00296335: [],                         # several modems
    0x00295D7A: [1, 2, 3],                  # location
    0x0028C377: [1, 2, 4, 5, 6, 15],        # number (connection), Expert Add
    0x002016E2: [],                         # a device's Expert Add
    0x00296C05: [], 0x002015C6: [], 0x002015F4: [], 0x00201816: [], 0x0029700E: [],  # detection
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
