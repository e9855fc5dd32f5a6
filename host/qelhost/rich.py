"""Protocol 25: the atoms the host sends to steer rich-text views in its forms.

Each atom is named as the client's table names it; its argument is encoded
by kind: none (no data), number (four bytes, high byte first), bool (one
byte, 0 or 1) or data (the bytes of a text, no terminating zero).
"""

PROTOCOL = 25

NONE, NUMBER, BOOL, DATA = "none", "number", "bool", "data"

# name: (atom, kind); atom 13 has no row.
ATOMS = {
    "RICH_BIND_VIEW": (0, NONE),
    "RICH_IGNORED_1": (1, NUMBER),
    "RICH_IGNORED_2": (2, DATA),
    "RICH_IGNORED_3": (3, NUMBER),
    "RICH_SET_READ_ONLY": (4, BOOL),
    "RICH_IGNORED_5": (5, DATA),
    "RICH_COMMAND_21012": (6, NONE),
    "RICH_SET_ALIGNMENT": (7, NUMBER),
    "RICH_TOGGLE_21304": (8, NONE),
    "RICH_SET_SIZE_INDEX": (9, NUMBER),
    "RICH_TOGGLE_STYLE": (10, NUMBER),
    "RICH_COMMAND_21304": (11, NONE),
    "RICH_GET_ALIGNMENT": (12, NONE),
    "RICH_GET_STYLE": (14, NONE),
    "RICH_RESET_VIEW": (15, NONE),
    "RICH_PICK_COLOR": (16, NONE),
    "RICH_SET_TEXT_COLOR": (17, NUMBER),
    "RICH_SET_BACK_COLOR": (18, NUMBER),
    "RICH_SET_PAGE_COLOR": (19, NUMBER),
    "RICH_SET_FONT_FACE": (20, DATA),
    "RICH_SET_POINT_SIZE": (21, NUMBER),
    "RICH_COMMAND_21306": (22, NONE),
    "RICH_COMMAND_20010": (23, NONE),
    "RICH_GET_POINT_SIZE": (24, NONE),
    "RICH_GET_FONT_FACE": (25, NONE),
    "RICH_ALLOW_ALIGNMENT": (26, BOOL),
    "RICH_ALLOW_FONT": (27, BOOL),
    "RICH_ALLOW_COLOR": (28, BOOL),
    "RICH_VIEW_OPTION_29": (29, BOOL),
    "RICH_ALLOW_EMBEDS": (30, BOOL),
    "RICH_VIEW_OPTION_31": (31, BOOL),
    "RICH_VIEW_OPTION_32": (32, BOOL),
    "RICH_CLEAR_OPTIONS": (33, NUMBER),
    "RICH_SET_LIMIT": (34, NUMBER),
    "RICH_COMMAND_21307": (35, NONE),
    "RICH_COMMAND_21500": (36, NONE),
    "RICH_SHOW_FORM": (37, BOOL),
}


class RichError(ValueError):
    pass


def encode(name, value=None):
    """(protocol, atom, data) of the named atom with its argument: a number
    (int or text in any base), a bool, or a text for the data kind."""
    key = name.upper()
    if not key.startswith("RICH_"):
        key = "RICH_" + key
    if key not in ATOMS:
        raise RichError("no rich-text atom %r" % name)
    atom, kind = ATOMS[key]
    if kind == NONE:
        if value is not None:
            raise RichError("%s takes no argument" % key)
        return PROTOCOL, atom, b""
    if value is None:
        raise RichError("%s needs an argument" % key)
    if kind == DATA:
        return PROTOCOL, atom, value.encode("latin-1") if isinstance(value, str) else bytes(value)
    number = int(value, 0) if isinstance(value, str) else int(value)
    if kind == BOOL:
        return PROTOCOL, atom, bytes([1 if number else 0])
    if not 0 <= number <= 0xFFFFFFFF:
        raise RichError("%s: %d does not fit four bytes" % (key, number))
    return PROTOCOL, atom, number.to_bytes(4, "big")


def script_line(encoder, words, line):
    """A stream line "rich NAME [value]" (a data value in double quotes)."""
    value = None
    if len(words) > 1:
        value = " ".join(words[1:])
        if value.startswith('"') and value.endswith('"') and len(value) >= 2:
            value = value[1:-1]
    try:
        encoder.atom(*encode(words[0], value))
    except (RichError, ValueError) as e:
        raise RichError("line %d: %s" % (line, e))
