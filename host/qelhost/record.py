"""The record of a session: one JSON object per line, in order.

  {"event": "connected"}
  {"event": "in", "token": "Qs", "hex": "...", "atoms": [[p, a, "hex"], ...] or null}
  {"event": "out", "token": "AT", "hex": "...", "damaged": false}
  {"event": "garbage", "hex": "..."}
  {"event": "signon", "name": "...", "answer": "accept" | "refuse" | "silent"}
  {"event": "dropped", "count": n}          frames of the client the host dropped
  {"event": "timeout", "token": "Qs"}
  {"event": "script-end"}
  {"event": "closed", "by": "client" | "host"}

Every object also has "t", the seconds since the host started.
"""

import json
import threading
import time


class Record:
    def __init__(self, path=None):
        self.path = path
        self.start = time.monotonic()
        self.lock = threading.Lock()
        self.events = []
        self.file = open(path, "w", encoding="utf-8") if path else None

    def add(self, event, **fields):
        entry = {"t": round(time.monotonic() - self.start, 4), "event": event}
        entry.update(fields)
        with self.lock:
            self.events.append(entry)
            if self.file:
                self.file.write(json.dumps(entry) + "\n")
                self.file.flush()

    def close(self):
        if self.file:
            self.file.close()
            self.file = None


def read(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]
