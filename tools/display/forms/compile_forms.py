#!/usr/bin/python3
"""Compiles the readable stand-in forms into the files the form service opens.

A form source holds one directive or atom a line ('#' starts a comment):

  form <GID>                      the record id the form is stored under
  <protocol> <atom> [<item> ...]  one atom

Protocols are uni (0), man (1) and mat (16), or a number below 32; atoms
are the names below or numbers. Data items follow one another:

  u8:<n>  u16:<n>  u32:<n>        a number, big-endian, of that width
  text:"<characters>"             the characters, without a terminator

Each form becomes <output folder>/<GID as eight hex digits>, holding its
atoms one after another, each as a protocol byte, an atom byte and a length
(one byte below 0x80, else two bytes with the top bit set), then the data.

usage: compile_forms.py <output folder> <source> ...
"""

import os
import re
import shlex
import sys

PROTOCOLS = {"uni": 0, "man": 1, "mat": 16}
ATOMS = {
    "uni": {"START_STREAM": 1, "END_STREAM": 2},
    "man": {"START_OBJECT": 0, "END_OBJECT": 2, "UPDATE_DISPLAY": 17, "APPEND_DATA": 20, "SET_DATA": 21,
            "PRESET_GID_CONTEXT": 22, "PRESET_RID": 51},
    "mat": {"DISABLED": 1, "HIDDEN": 6, "WIDTH": 15, "HEIGHT": 16, "TITLE": 24, "IMAGE": 27, "FLAG_28": 4,
            "FLAG_27": 3},
}
WIDTHS = {"u8": 1, "u16": 2, "u32": 4}


class FormError(Exception):
    pass


def number(text):
    try:
        return int(text, 0)
    except ValueError:
        raise FormError("not a number: %r" % text)


def item_bytes(item):
    kind, sep, value = item.partition(":")
    if not sep:
        raise FormError("data item without a kind: %r" % item)
    if kind == "text":
        return value.encode("cp1252")
    if kind in WIDTHS:
        n = number(value)
        if not 0 <= n < 1 << (8 * WIDTHS[kind]):
            raise FormError("%s out of range: %r" % (kind, value))
        return n.to_bytes(WIDTHS[kind], "big")
    raise FormError("unknown data kind: %r" % kind)


def atom_bytes(protocol, atom, data):
    if not 0 <= protocol < 32 or not 0 <= atom < 256:
        raise FormError("protocol or atom out of range")
    if len(data) < 0x80:
        head = bytes([protocol, atom, len(data)])
    elif len(data) < 0x8000:
        head = bytes([protocol, atom, 0x80 | (len(data) >> 8), len(data) & 0xFF])
    else:
        raise FormError("atom data too long")
    return head + data


def compile_form(path):
    gid = None
    out = bytearray()
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            try:
                words = shlex.split(line, comments=True)
                if not words:
                    continue
                if words[0] == "form":
                    gid = number(words[1])
                    continue
                proto_name = words[0]
                protocol = PROTOCOLS.get(proto_name)
                if protocol is None:
                    protocol = number(proto_name)
                names = ATOMS.get(proto_name, {})
                atom = names[words[1]] if words[1] in names else number(words[1])
                data = b"".join(item_bytes(w) for w in words[2:])
                out += atom_bytes(protocol, atom, data)
            except (FormError, IndexError, ValueError) as e:
                raise SystemExit("%s:%d: %s" % (path, lineno, e))
    if gid is None or not 0 < gid <= 0xFFFFFFFF:
        raise SystemExit("%s: no form line" % path)
    return gid, bytes(out)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for source in sys.argv[2:]:
        gid, atoms = compile_form(source)
        with open(os.path.join(folder, "%08X" % gid), "wb") as f:
            f.write(atoms)


if __name__ == "__main__":
    main()
