"""Names of atom protocols and of the atoms a script writes by name.

A script's atom line names its protocol and atom as "P:A" or, inside a
stream of a known protocol, "A" alone; either part may be a number or a
name of these tables (names are case-blind). The numbers are the ones the
atom tables of the display, mail, connection and organizer protocols give.
"""

PROTOCOLS = {
    "uni": 0, "man": 1, "miplist": 9, "mat": 16, "mip": 17, "org": 24, "rich": 25, "ccl": 34,
    "dice": 57,
}

ATOMS = {
    # Protocol 0: stream control.
    0: {"NOOP": 0, "START_STREAM": 1, "END_STREAM": 2, "DATA": 14, "WAIT_ON": 15, "WAIT_OFF": 16,
        "INVOKE": 20, "NEXT_ATOM_CODE_PAGE": 22},
    # The form atoms.
    1: {"START_OBJECT": 0, "START_SIBLING": 1, "END_OBJECT": 2, "CLOSE": 3, "PRESET_GID": 7,
        "SET_CONTEXT_GID": 9, "SET_CONTEXT_RID": 10, "UPDATE_DISPLAY": 17, "UPDATE_END_WAIT": 18,
        "END_UPDATE": 19, "APPEND_DATA": 20, "SET_DATA": 21, "PRESET_GID_CONTEXT": 22, "PRESET_TITLE": 23,
        "ACTIVATE_RID": 24, "CLOSE_GID": 27, "START_OBJECT_APPEND": 41, "PRESET_RID": 51, "ACTIVATE": 53,
        "TEXT_BEGIN": 85, "TEXT_ADD": 86, "TEXT_END": 89, "PRESET_BLOB": 93},
    # The attribute atoms.
    16: {"VSCROLL": 0, "DISABLED": 1, "STYLE_CENTER": 2, "FLAG_27": 3, "FLAG_28": 4, "MODAL": 5, "HIDDEN": 6,
         "FONT": 10, "RID": 11, "WIDTH": 15, "HEIGHT": 16, "ALIGNMENT": 17, "TITLE": 24, "IMAGE": 27,
         "HSCROLL": 32, "FLAG_21": 39, "KIND": 45, "FONT_ID": 48, "FONT_SIZE": 49, "FONT_STYLE": 50, "VALUE": 51,
         "CAPTION": 52, "OWNER_TOOL": 55, "CASCADE_POS": 64, "COLOR_82": 82, "FRAME_STYLE": 87,
         "BUBBLE_HELP": 102, "URL": 109},
    # The mail atoms.
    17: {"BEGIN": 0, "END": 2, "SEND_ATTACHMENT": 3, "DONE": 4, "STATUS_TEXT": 5, "OPERATION_END": 6,
         "PART_BEGIN": 7, "PART_END": 8, "ADDRESS": 9, "SUBJECT": 10, "PART_DATA": 11, "PART_MORE": 12,
         "MAIL_ID": 14, "FROM": 15, "DATE_TEXT": 17, "ADDRESS_KIND": 19, "PART_KIND": 20,
         "ATTACHMENT_NAME": 21, "MAIL_KIND": 25, "ACTION": 29, "FINISH": 42, "SHOW_STATUS": 53},
    # The mail-list atoms.
    9: {"BEGIN": 3, "END": 4, "ITEM_TEXT": 5, "ITEM_END": 6, "ITEM_ID": 10, "ITEM_FLAGS": 27,
        "ITEM_TEXT_ALT": 34, "ITEM_DEFAULT_TEXT": 35},
    # The organizer atoms.
    24: {"OPEN_PLACE_FORM": 40, "LAUNCH_PENDING": 36},
    # Connection control.
    34: {"HANG_UP": 1},
    # The connectivity atoms.
    57: {"CONNECT": 10, "CANCEL_CONNECT": 11, "SELECT_LOCATION_BY_NAME": 35},
}


class NameError_(ValueError):
    pass


def protocol(word):
    """The protocol number of a name or a number."""
    key = word.lower()
    if key in PROTOCOLS:
        return PROTOCOLS[key]
    try:
        return int(word, 0)
    except ValueError:
        raise NameError_("no protocol %r" % word)


def atom(proto, word):
    """The atom number of a name of the protocol's table or a number."""
    table = ATOMS.get(proto, {})
    key = word.upper()
    if key in table:
        return table[key]
    try:
        return int(word, 0)
    except ValueError:
        raise NameError_("protocol %d has no atom %r" % (proto, word))
