"""Pages of rich text: a markup file and the pictures it names.

A page is written as the client's rich-text markup (tags such as <HTML>,
<B>, <FONT SIZE=4>, <P ALIGN=CENTER>, <BR>; no character entities). A
picture is an <IMG> tag whose SRC names a picture file beside the markup
file, with the WIDTH and HEIGHT it is shown at:

    <IMG SRC="harbour.ziq" WIDTH="160" HEIGHT="100">

The host gives every such picture an ID and its DATASIZE, keeps only its
file name in SRC, and sends the
picture's bytes in the binary section after the markup, as the format has
it: "<BINARY>", for each picture <DATA ID="n" SIZE="d">, d bytes, "</DATA>",
then "</BINARY>". A SRC that names no file is left as it is (the client
then shows no picture for it).

The markup file is UTF-8; it goes to the client in its 8-bit character set
(Windows-1252). Its lines are joined: a line break after a tag is dropped
and any other becomes a blank, so the file can be wrapped freely and line
breaks are written as <BR>.
"""

import os
import re

MAN = 1
MAN_APPEND_DATA = 20
ATOM_MAX = 32767

_IMG = re.compile(rb"<IMG\b[^<>]*>", re.IGNORECASE)
_SRC = re.compile(rb"""\bSRC\s*=\s*(?:"([^"]*)"|([^\s">]+))""", re.IGNORECASE)
_ATTR = re.compile(rb"""\s(ID|DATASIZE)\s*=\s*(?:"[^"]*"|[^\s">]+)""", re.IGNORECASE)


class PageError(ValueError):
    pass


def _text(value):
    return value.encode("cp1252", "replace")


def picture_name(name):
    """The file name a SRC names: its part after the last slash or backslash."""
    return os.path.basename(name.replace("\\", "/"))


def files_in(folder):
    """A lookup of pictures by their path from a folder."""

    def lookup(name):
        path = os.path.join(folder, name.replace("\\", "/"))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    return lookup


def build(markup, lookup):
    """The markup bytes with IDs and sizes filled in, and the binary section
    (b"" when no picture was found). lookup(name) answers a picture's bytes,
    or None for a name it does not know (a folder: its files)."""
    if isinstance(lookup, str):
        lookup = files_in(lookup)
    pictures = []

    def picture(match):
        tag = match.group(0)
        src = _SRC.search(tag)
        if src is None:
            return tag
        data = lookup((src.group(1) or src.group(2)).decode("latin-1"))
        if data is None:
            return tag
        pictures.append(data)
        ident = len(pictures)
        # The client keeps a picture's name, not where the host found it.
        name = picture_name((src.group(1) or src.group(2)).decode("latin-1")).encode("latin-1")
        tag = tag[:src.start()] + b'SRC="' + name + b'"' + tag[src.end():]
        tag = _ATTR.sub(b"", tag)
        return tag[:-1].rstrip() + b' ID="%d" DATASIZE="%d">' % (ident, len(data))

    text = _IMG.sub(picture, markup)
    if not pictures:
        return text, b""
    section = bytearray(b"<BINARY>")
    for ident, data in enumerate(pictures, 1):
        section += b'<DATA ID="%d" SIZE="%d">' % (ident, len(data)) + data + b"</DATA>"
    section += b"</BINARY>"
    return text, bytes(section)


def join_lines(text):
    """The file's lines as one: a line break after a tag is dropped and any
    other becomes a blank (line breaks are made with <BR>)."""
    out = ""
    for line in text.splitlines():
        if out and not out.endswith(">"):
            out += " "
        out += line
    return out


def load(path):
    """The whole document of a markup file: markup, then its pictures."""
    try:
        with open(path, encoding="utf-8") as f:
            markup = _text(join_lines(f.read()))
    except (OSError, UnicodeDecodeError) as e:
        raise PageError("%s: %s" % (path, e))
    text, section = build(markup, os.path.dirname(os.path.abspath(path)))
    return text + section


def append_atoms(enc, document):
    """The document as form atoms that append it to the current object, in
    pieces that fit an atom."""
    for at in range(0, len(document), ATOM_MAX):
        enc.atom(MAN, MAN_APPEND_DATA, document[at: at + ATOM_MAX])
    return enc
