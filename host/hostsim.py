#!/usr/bin/python3
"""Starts the host simulator: python3 hostsim.py --script FILE [options].

It listens on a loopback port, prints "PORT <n>" on a line of its own once
it listens, and runs the script for every client connection. See README.md.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qelhost import script as scripts  # noqa: E402
from qelhost import server  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description="The host simulator.")
    ap.add_argument("--script", required=True, help="the script of what the host sends when")
    ap.add_argument("--host", default="127.0.0.1", help="the address to listen on (default 127.0.0.1)")
    ap.add_argument("--port", type=int, default=0, help="the port (default 0: a free one)")
    ap.add_argument("--record", help="write the record of every session to this file (JSON lines)")
    ap.add_argument("--once", action="store_true", help="stop after the first session")
    args = ap.parse_args()
    try:
        script = scripts.load(args.script)
    except (OSError, scripts.ScriptError) as e:
        print("hostsim: %s" % e, file=sys.stderr)
        return 2

    def ready(port):
        print("PORT %d" % port, flush=True)

    try:
        server.serve(script, args.host, args.port, args.record, args.once, ready)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
