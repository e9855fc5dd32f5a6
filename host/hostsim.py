#!/usr/bin/python3
"""Starts the host: python3 hostsim.py --script FILE [options].

It listens on a loopback port, prints "PORT <n>" on a line of its own once
it listens, and runs the script for every client connection. See README.md.
"""

import argparse
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qelhost import script as scripts  # noqa: E402
from qelhost import server  # noqa: E402


def watch_parent(pid):
    """Ends the host once the process that started it is gone, however it
    ended (scripts/run starts the host so; a host left behind would keep
    its port and go on recording)."""
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            os._exit(0)
        except PermissionError:
            pass
        time.sleep(0.5)


def main():
    ap = argparse.ArgumentParser(description="The host.")
    ap.add_argument("--script", required=True, help="the script of what the host sends when")
    ap.add_argument("--host", default="127.0.0.1", help="the address to listen on (default 127.0.0.1)")
    ap.add_argument("--port", type=int, default=0, help="the port (default 0: a free one)")
    ap.add_argument("--record", help="write the record of every session to this file (JSON lines)")
    ap.add_argument("--once", action="store_true", help="stop after the first session")
    ap.add_argument("--parent", type=int, help="stop when the process of this id has ended")
    args = ap.parse_args()
    try:
        script = scripts.load(args.script)
    except (OSError, scripts.ScriptError) as e:
        print("host: %s" % e, file=sys.stderr)
        return 2

    def ready(port):
        print("PORT %d" % port, flush=True)

    if args.parent:
        threading.Thread(target=watch_parent, args=(args.parent,), daemon=True).start()

    try:
        server.serve(script, args.host, args.port, args.record, args.once, ready)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
