#!/usr/bin/python3
"""The host simulator's transfer encoder and decoder for the engine's tests,
run on their own (the tests hand packets to the client directly):

  host_packets.py offer FILE PACKET RUNS MARK TRAILER_HEX FIRST_BLOCK [KIND]
      prints the packets the host sends for a request from FIRST_BLOCK on,
      one a line in hex (the begin packet first, "fX" last);
  host_packets.py upload
      reads packets the client sent (hex, one a line) and prints the size
      and SHA-256 of the file they carry.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host"))

from qelhost import transfer  # noqa: E402


def main():
    if sys.argv[1] == "offer":
        path, packet, runs, mark, trailer, first = sys.argv[2:8]
        kind = sys.argv[8] if len(sys.argv) > 8 else "FF"
        with open(path, "rb") as f:
            data = f.read()
        offer = transfer.Offer(1, data, packet=int(packet), runs=runs == "1", mark=mark == "1",
                               trailer=bytes.fromhex(trailer) if trailer != "-" else b"", kind=kind)
        for p in offer.packets(int(first)):
            print(p.hex())
        return 0
    up = transfer.Upload()
    for line in sys.stdin:
        if line.strip():
            up.feed(bytes.fromhex(line.strip()))
    r = up.result()
    print(r["size"], r["sha256"], "done" if up.done else "open")
    return 0


if __name__ == "__main__":
    sys.exit(main())
