#!/usr/bin/python3
"""Makes the modem detection files of MODEMS from readable decision trees.

A tree file holds the engine's three timings and its nodes, one a line,
children indented (two blanks a level) below their parent:

    tick 50                  engine tick, ms
    answer 1500              wait for an answer after a command, ms
    silence 200              wait after received data, ms
    node command "AT\\r"
      node expect "OK" result "1"

A node may have `expect "text"`, `command "text"`, `result "text"` and
`value N` (escapes in texts: \\r \\n \\t \\\\ \\" \\xNN).

The file written: u32 tick, u32 answer, u32 silence (little-endian), then
the nodes in pre-order (a node, its child's subtree, its sibling's
subtree), each one packed frame: "QELH", u32 frame length, the items (u16
id, u8 type, then a u16 for types 2 and 3, or a u32 length and the bytes
for type 5), "QELF". Items: 1 expected text, 2 command, 8 result, 4 value
(type 2), 6 has-sibling flag, 7 has-child flag (type 3). Every whole
little-endian word of the file is then XORed with the key below (the same
key as the driver's DETECT_SCRAMBLE_KEY): this hides the files from casual
reading and editing only.

    make_detect.py [--plain] OUTPUT TREE
"""

import re
import struct
import sys

KEY = 0x6D51C3A7


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"r": b"\r", "n": b"\n", "t": b"\t"}.get(n, n.encode("latin-1"))
            i += 2
            continue
        out += c.encode("latin-1")
        i += 1
    return bytes(out)


TOKEN = re.compile(r'\s*(?:"((?:[^"\\]|\\.)*)"|(\S+))')


def tokens(line):
    out = []
    pos = 0
    while pos < len(line):
        m = TOKEN.match(line, pos)
        if not m or m.end() == pos:
            break
        out.append(unescape(m.group(1)) if m.group(1) is not None else m.group(2))
        pos = m.end()
    return out


class Node:
    def __init__(self, fields):
        self.fields = fields
        self.children = []


def parse(text):
    timings = {"tick": 100, "answer": 2000, "silence": 2000}
    roots = []
    stack = []  # (indent, node)
    for raw in text.splitlines():
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        indent = len(raw) - len(raw.lstrip(" "))
        words = tokens(raw.strip())
        if words[0] in timings:
            timings[words[0]] = int(words[1])
            continue
        if words[0] != "node":
            raise ValueError("unknown line: " + raw)
        fields = {}
        for key, value in zip(words[1::2], words[2::2]):
            fields[key] = value
        node = Node(fields)
        while stack and stack[-1][0] >= indent:
            stack.pop()
        (stack[-1][1].children if stack else roots).append(node)
        stack.append((indent, node))
    return timings, roots


def frame(node, has_sibling):
    items = b""
    for ident, key in ((1, "expect"), (2, "command"), (8, "result")):
        data = node.fields.get(key, b"")
        if isinstance(data, str):
            data = data.encode("latin-1")
        items += struct.pack("<HBI", ident, 5, len(data)) + data
    items += struct.pack("<HBH", 4, 2, int(node.fields.get("value", 0)))
    items += struct.pack("<HBH", 6, 3, 1 if has_sibling else 0)
    items += struct.pack("<HBH", 7, 3, 1 if node.children else 0)
    return b"QELH" + struct.pack("<I", len(items) + 12) + items + b"QELF"


def preorder(nodes):
    out = b""
    for i, node in enumerate(nodes):
        out += frame(node, i + 1 < len(nodes))
        out += preorder(node.children)
    return out


def make(text, scrambled=True):
    timings, roots = parse(text)
    data = struct.pack("<III", timings["tick"], timings["answer"], timings["silence"]) + preorder(roots)
    if not scrambled:
        return data
    out = bytearray(data)
    for i in range(0, len(out) - 3, 4):
        (word,) = struct.unpack_from("<I", out, i)
        struct.pack_into("<I", out, i, word ^ KEY)
    return bytes(out)


if __name__ == "__main__":
    args = sys.argv[1:]
    plain = args and args[0] == "--plain"
    if plain:
        args = args[1:]
    with open(args[1], encoding="latin-1") as f:
        data = make(f.read(), not plain)
    with open(args[0], "wb") as f:
        f.write(data)
