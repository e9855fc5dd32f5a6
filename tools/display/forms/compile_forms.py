#!/usr/bin/python3
"""Compiles the readable stand-in forms into the files the form service opens.

A form source holds one directive or atom a line ('#' starts a comment):

  form <GID>                      the record id the form is stored under
  actions-of <GID>                the form window its objects end up in, when
                                  it is another form's (the main toolbar's
                                  buttons lie in the frame toolbar form, GID
                                  3): its actions file is named by that GID
  <protocol> <atom> [<item> ...]  one atom
  action <RID>                    the atoms up to "end" are what pressing
  ...                             the form's object of that RID runs
  end

Protocols are uni (0), man (1) and mat (16), or a number below 128; atoms
are the names below or numbers. Data items follow one another:

  u8:<n>  u16:<n>  u32:<n>        a number, big-endian, of that width
  text:"<characters>"             the characters, without a terminator

Each form becomes <output folder>/<GID as eight hex digits>, holding its
atoms one after another, each as a protocol byte, an atom byte and a length
(one byte below 0x80, else two bytes with the top bit set), then the data.
A protocol from 32 on is written as its low five bits behind a one-record
prefix byte (0xE0 | (protocol >> 5) << 3).

The actions of a form go beside it, into <GID as eight hex digits>.ACT,
named by the GID of "actions-of" when it has one (a form without actions
has none): one record per object, a little-endian
u32 RID, a little-endian u16 length and that many bytes of atoms, which start a
stream (uni START_STREAM), hold the block's atoms and end it
(uni END_STREAM).

usage: compile_forms.py <output folder> <source> ...
"""

import os
import re
import shlex
import sys

PROTOCOLS = {"uni": 0, "man": 1, "mat": 16}
ATOMS = {
    "uni": {"START_STREAM": 1, "END_STREAM": 2, "INVOKE_UNBOUND": 19},
    "man": {"START_OBJECT": 0, "END_OBJECT": 2, "SET_CONTEXT_RID": 10, "UPDATE_DISPLAY": 17, "APPEND_DATA": 20,
            "SET_DATA": 21, "PRESET_GID_CONTEXT": 22, "CLOSE_GID": 27, "EDIT_COMMAND": 35, "PRESET_RID": 51},
    "mat": {"DISABLED": 1, "HIDDEN": 6, "WIDTH": 15, "HEIGHT": 16, "TITLE": 24, "IMAGE": 27, "FLAG_28": 4,
            "FLAG_27": 3, "MODAL": 5, "165_BYTE": 8, "FLAG_38": 34, "FLAG_29": 36, "CASCADE_POS": 64,
            "OFFLINE_ONLY": 157, "ONLINE_ONLY": 158, "FLAG_83": 159},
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
    if not 0 <= protocol < 128 or not 0 <= atom < 256:
        raise FormError("protocol or atom out of range")
    prefix = bytes([0xE0 | (protocol >> 5) << 3]) if protocol >= 32 else b""
    if len(data) < 0x80:
        head = bytes([protocol & 0x1F, atom, len(data)])
    elif len(data) < 0x8000:
        head = bytes([protocol & 0x1F, atom, 0x80 | (len(data) >> 8), len(data) & 0xFF])
    else:
        raise FormError("atom data too long")
    return prefix + head + data


def line_atom(words):
    proto_name = words[0]
    protocol = PROTOCOLS.get(proto_name)
    if protocol is None:
        protocol = number(proto_name)
    names = ATOMS.get(proto_name, {})
    atom = names[words[1]] if words[1] in names else number(words[1])
    return protocol, atom, b"".join(item_bytes(w) for w in words[2:])


STREAM_START = atom_bytes(0, ATOMS["uni"]["START_STREAM"], b"")
STREAM_END = atom_bytes(0, ATOMS["uni"]["END_STREAM"], b"")
MAX_ACTION = 0xFFFF


def compile_form(path):
    """The form's GID, its atoms, its actions ({RID: atoms}) and the GID
    that names its actions file."""
    gid = None
    actions_gid = None
    out = bytearray()
    rids = set()
    actions = {}
    action = None  # [RID, atoms, line] of the block being read
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            try:
                words = shlex.split(line, comments=True)
                if not words:
                    continue
                if words[0] == "form":
                    gid = number(words[1])
                    continue
                if words[0] == "actions-of":
                    if len(words) != 2:
                        raise FormError("actions-of takes one GID")
                    actions_gid = number(words[1])
                    if not 0 < actions_gid <= 0xFFFFFFFF:
                        raise FormError("GID out of range: %r" % words[1])
                    continue
                if words[0] == "action":
                    if action is not None:
                        raise FormError("action inside the action of line %d" % action[2])
                    if len(words) != 2:
                        raise FormError("action takes one RID")
                    rid = number(words[1])
                    if not 0 < rid <= 0xFFFFFFFF:
                        raise FormError("RID out of range: %r" % words[1])
                    if rid in actions:
                        raise FormError("a second action for RID %d" % rid)
                    action = [rid, bytearray(), lineno]
                    continue
                if words[0] == "end":
                    if action is None or len(words) != 1:
                        raise FormError("end without an action")
                    if not action[1]:
                        raise FormError("the action for RID %d has no atoms" % action[0])
                    atoms = STREAM_START + bytes(action[1]) + STREAM_END
                    if len(atoms) > MAX_ACTION:
                        raise FormError("the action for RID %d is too long" % action[0])
                    actions[action[0]] = atoms
                    action = None
                    continue
                protocol, atom, data = line_atom(words)
                if action is not None:
                    action[1] += atom_bytes(protocol, atom, data)
                    continue
                if (protocol, atom) == (PROTOCOLS["man"], ATOMS["man"]["PRESET_RID"]):
                    rids.add(int.from_bytes(data, "big"))
                out += atom_bytes(protocol, atom, data)
            except (FormError, IndexError, ValueError) as e:
                raise SystemExit("%s:%d: %s" % (path, lineno, e))
    if action is not None:
        raise SystemExit("%s:%d: the action for RID %d has no end" % (path, action[2], action[0]))
    if gid is None or not 0 < gid <= 0xFFFFFFFF:
        raise SystemExit("%s: no form line" % path)
    missing = sorted(set(actions) - rids)
    if missing:
        raise SystemExit("%s: an action for RID %d, which no object of the form has" % (path, missing[0]))
    return gid, bytes(out), actions, actions_gid if actions_gid is not None else gid


def actions_bytes(actions):
    out = bytearray()
    for rid, atoms in sorted(actions.items()):
        out += rid.to_bytes(4, "little") + len(atoms).to_bytes(2, "little") + atoms
    return bytes(out)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for source in sys.argv[2:]:
        gid, atoms, actions, actions_gid = compile_form(source)
        name = os.path.join(folder, "%08X" % gid)
        with open(name, "wb") as f:
            f.write(atoms)
        # A form that lost its actions leaves no old ones behind.
        actions_name = os.path.join(folder, "%08X.ACT" % actions_gid)
        if actions:
            with open(actions_name, "wb") as f:
                f.write(actions_bytes(actions))
        elif os.path.exists(actions_name):
            os.remove(actions_name)


if __name__ == "__main__":
    main()
