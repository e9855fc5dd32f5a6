"""The access-number directory of the host: countries, areas and numbers
read from a readable file, and the answers to the client's "AN" requests
as streams of the DICE protocol (57).

A request is a run of fields: for field i the marker atom 10 of protocol 1
with i in 4 bytes, the text as UNI_DATA (protocol 0, atom 14) when the
field has one, and the marker atom 29 of protocol 1 with i again. Field 1
names the request:

  ClientRequestList    2 list name, 3 bookmark: the update stamp of every
                       area ("country/area/version", atom 24) and the
                       directory's bookmark (atom 28)
  ClientRequestSearch  2 country code, 3 text: the areas whose name or
                       code holds the text, as entries "country\\area"
                       (atom 23); none: atom 40 with 1
  ClientRequestArea    2 country, 3 area, 4 version, 5 entire, 7 search:
                       a known area is sent (country, area and numbers
                       with their fields) and answered with atom 34; an
                       unknown one with atom 33

With "unavailable" the host answers every request with atom 40 and -5.

The directory file, one line each (shell-like words; '#' comments):

  bookmark TEXT
  country CODE NAME [version N]
  area CODE AREA NAME [version N] [neighbours "A;B"]
  number CODE AREA NUMBER [rank N] [city T] [state T] [network T]
         [kind N] [port N] [flags N] [address T] [f2 T] [f8 T] [f17 T] [f18 T]
"""

import shlex

from . import atoms

TOKEN = "AN"
DICE = 57
MAN = 1
MARK_START = 10
MARK_END = 29
UNI_DATA = 14

SELECT_FIELD = 13
SET_FIELD = 14
END_SELECT = 2
SHOW_RESULTS = 23
STAMP = 24
COUNTRY = 25
AREA = 26
NUMBER = 27
BOOKMARK = 28
AREA_DONE = 33
AREA_ANSWERED = 34
FAILED = 40
UNAVAILABLE = -5

# Number fields by the field character of DICE_SET_FIELD: (key, is a number).
NUMBER_FIELDS = [
    ("f2", "2", False), ("area", "3", False), ("number", "4", False), ("city", "5", False),
    ("state", "6", False), ("f18", "7", False), ("f8", "8", False), ("rank", ":", True),
    ("network", ";", False), ("kind", "=", True), ("port", "?", True), ("flags", "@", True),
    ("address", "A", False), ("f17", "B", False),
]


class DirectoryError(ValueError):
    pass


class Directory:
    def __init__(self):
        self.bookmark = ""
        self.countries = {}  # code -> {"name", "version", "areas": {area -> {...}}}

    def area(self, country, area):
        c = self.countries.get(country)
        return c["areas"].get(area) if c else None


def _options(words, line, numbers):
    out = {}
    if len(words) % 2:
        raise DirectoryError("line %d: an option without a value" % line)
    for key, value in zip(words[::2], words[1::2]):
        try:
            out[key] = int(value, 0) if key in numbers else value
        except ValueError:
            raise DirectoryError("line %d: %s is not a number" % (line, key))
    return out


def load(path):
    d = Directory()
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            words = shlex.split(raw, comments=True)
            if not words:
                continue
            kind, rest = words[0], words[1:]
            if kind == "bookmark" and len(rest) == 1:
                d.bookmark = rest[0]
            elif kind == "country" and len(rest) >= 2:
                opts = _options(rest[2:], n, {"version"})
                d.countries[rest[0]] = {"name": rest[1], "version": opts.get("version", 1), "areas": {}}
            elif kind == "area" and len(rest) >= 3 and rest[0] in d.countries:
                opts = _options(rest[3:], n, {"version"})
                d.countries[rest[0]]["areas"][rest[1]] = {
                    "name": rest[2], "version": opts.get("version", 1),
                    "neighbours": opts.get("neighbours", ""), "numbers": []}
            elif kind == "number" and len(rest) >= 3 and d.area(rest[0], rest[1]) is not None:
                opts = _options(rest[3:], n, {"rank", "kind", "port", "flags"})
                opts["number"] = rest[2]
                opts["area"] = rest[1]
                d.area(rest[0], rest[1])["numbers"].append(opts)
            else:
                raise DirectoryError("line %d: not understood: %s" % (n, raw.strip()))
    return d


def read_request(payload):
    """The fields of a request's atoms: {number: text or None}. Raises
    atoms.EncodingError for a stream that is not one."""
    fields = {}
    current = None
    for proto, atom, data in atoms.decode(payload):
        if proto == MAN and atom == MARK_START and len(data) == 4:
            current = int.from_bytes(data, "big")
            fields.setdefault(current, None)
        elif proto == 0 and atom == UNI_DATA and current is not None:
            fields[current] = data.decode("latin-1")
        elif proto == MAN and atom == MARK_END and len(data) == 4:
            current = None
    return fields


def _text(value):
    return str(value).encode("latin-1")


def _u32(n):
    return (n & 0xFFFFFFFF).to_bytes(4, "big")


def _field(enc, char, data):
    enc.atom(DICE, SELECT_FIELD, bytes([ord(char)]))
    enc.atom(DICE, SET_FIELD, data)


def _send_area(enc, d, country, area):
    c = d.countries[country]
    a = c["areas"][area]
    enc.atom(DICE, COUNTRY, _text(country))
    _field(enc, "7", _text(c["name"]))
    _field(enc, "9", _u32(c["version"]))
    enc.atom(DICE, AREA, _text(area))
    _field(enc, "7", _text(a["name"]))
    _field(enc, "9", _u32(a["version"]))
    if a["neighbours"]:
        _field(enc, ">", _text(a["neighbours"]))
    for number in a["numbers"]:
        enc.atom(DICE, NUMBER, _text(number["number"]))
        for key, char, is_number in NUMBER_FIELDS:
            if key in number:
                _field(enc, char, _u32(number[key]) if is_number else _text(number[key]))
        enc.atom(DICE, END_SELECT)
    enc.atom(DICE, END_SELECT)
    enc.atom(DICE, END_SELECT)


def answer(d, fields, unavailable=False):
    """The DICE atoms (a stream payload) answering a request, and a line
    saying what was asked for the record."""
    enc = atoms.Encoder()
    enc.uni(atoms.UNI_START_STREAM, bytes([DICE]))
    kind = fields.get(1) or ""
    if unavailable:
        enc.atom(DICE, FAILED, _u32(UNAVAILABLE))
    elif kind == "ClientRequestList":
        for code, c in sorted(d.countries.items()):
            for area, a in sorted(c["areas"].items()):
                enc.atom(DICE, STAMP, _text("%s/%s/%d" % (code, area, a["version"])))
        if d.bookmark:
            enc.atom(DICE, BOOKMARK, _text(d.bookmark))
    elif kind == "ClientRequestSearch":
        code, text = fields.get(2) or "", (fields.get(3) or "").lower()
        c = d.countries.get(code)
        found = []
        if c is not None:
            found = ["%s\\%s" % (code, area) for area, a in sorted(c["areas"].items())
                     if text in area.lower() or text in a["name"].lower()]
        if found:
            enc.atom(DICE, SHOW_RESULTS, _text(";".join(found)))
        else:
            enc.atom(DICE, FAILED, _u32(1))
    elif kind == "ClientRequestArea":
        country, area = fields.get(2) or "", fields.get(3) or ""
        if d.area(country, area) is not None:
            _send_area(enc, d, country, area)
            enc.atom(DICE, AREA_ANSWERED, _text("%s\\%s" % (country, area)))
        else:
            enc.atom(DICE, AREA_DONE, _text("%s\\%s" % (country, area) if area else country))
    else:
        return None
    enc.uni(atoms.UNI_END_STREAM)
    return enc.bytes()
