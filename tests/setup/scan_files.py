#!/usr/bin/env python3
"""Reads back the two files a scan for earlier installations writes.

Each file must hold a text ending in exactly one NUL byte and nothing after
it. Prints, per file given, one line: "ok" or what is wrong, then the text's
lines (split at CR LF, each line must end with one) as Python reprs.
"""
import sys


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\0") or data.count(b"\0") != 1:
        return ["bad ending: %r" % data]
    text = data[:-1].decode("latin-1")
    if text and not text.endswith("\r\n"):
        return ["bad line end: %r" % text]
    return ["ok"] + [repr(line) for line in text.split("\r\n")[:-1]]


def main():
    for path in sys.argv[1:]:
        print("\n".join(check(path)))


if __name__ == "__main__":
    main()
