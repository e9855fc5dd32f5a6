#!/usr/bin/python3
"""Independent atom encoder for the atom-stream engine's and the display tool's tests.

Written from the encoding table of host atom streams and the tables of the
form and attribute atoms only (it shares no code with the client): every
record style, the prefix records and the four token kinds.

Without arguments it prints the engine's test cases on stdout, one line each:

  packet <hex>                     a whole host packet (token, SID, atoms, 1 trailing byte)
  expect <sid|new> <p> <a> <hex>   one atom the engine must deliver, in order
  end                              end of a case

With "form <script>" it encodes a form script into host packets and prints
one "packet <hex>" line each. A script holds one directive or atom a line
('#' starts a comment):

  packet <SID bytes> <SID>        a new host packet: a token with 0, 2, 3 or 4
                                  SID bytes, for that SID
  <protocol> <atom> [<item> ...]  one atom of the packet

Protocols are uni (0), man (1) and mat (16), or a number below 32; atoms
are the names of FORM_ATOMS and ATTRIBUTE_ATOMS below (UNI_ATOMS for uni) or
numbers. Data items follow one another:

  u8:<n>  u16:<n>  u32:<n>        a number, big-endian, of that width
  text:"<characters>"             the characters in code page 1252, no terminator
  hex:<hex digits>                bytes as written

Each atom takes the shortest record style that fits it (the one-byte form
for a value below 8, the short form for up to 7 bytes of an atom below 32,
else the long form).
"""

import random
import sys

# Token words: the first character in the low byte, so the packet starts
# with the characters in this order.
TOKENS = {0: b"aT", 2: b"AT", 3: b"At", 4: b"at"}


class Encoder:
    """Encodes atoms and keeps the stream's protocol as the table defines it."""

    def __init__(self):
        self.out = bytearray()
        self.kept = 0            # the stream's current protocol
        self.prefix = None       # (protocol prefix, atom prefix, sticky)

    def _after_record(self):
        if self.prefix is not None and not self.prefix[2]:
            self.prefix = None
            self.kept &= 0x1F

    def set_prefix(self, proto_prefix, atom_prefix, sticky):
        assert proto_prefix in (0, 32, 64, 96) and atom_prefix in (0, 32, 64, 96)
        b = 0xE0 | ((proto_prefix // 32) << 3) | ((atom_prefix // 32) << 1) | (1 if sticky else 0)
        self.out.append(b)
        self.prefix = (proto_prefix, atom_prefix, sticky)

    def _split(self, protocol, atom):
        pp, ap = (self.prefix[0], self.prefix[1]) if self.prefix else (0, 0)
        assert protocol & pp == pp and atom & ap == ap, "prefix does not fit"
        return protocol & 0x1F, atom & ~ap & 0xFF

    def explicit(self, style, protocol, atom, data=b""):
        """Styles 0 to 2 name their protocol."""
        n, a = self._split(protocol, atom)
        pp = self.prefix[0] if self.prefix else 0
        assert (pp | n) == protocol
        if style == 0:
            assert len(data) < 0x8000
            if len(data) < 0x80:
                self.out += bytes([n, a, len(data)])
            else:
                self.out += bytes([n, a, 0x80 | (len(data) >> 8), len(data) & 0xFF])
            self.out += data
            delivered = bytes(data)
        elif style == 1:
            assert a < 32 and len(data) <= 7
            self.out += bytes([0x20 | n, (len(data) << 5) | a]) + data
            delivered = bytes(data)
        else:
            assert a < 32 and len(data) == 1 and data[0] <= 7
            self.out += bytes([0x40 | n, (data[0] << 5) | a])
            delivered = bytes(data)
        self.kept = protocol
        self._after_record()
        return (protocol, atom, delivered)

    def short(self, style, atom, data=b""):
        """Styles 3 to 6 use the stream's protocol."""
        _, a = self._split(self.kept | (self.prefix[0] if self.prefix else 0), atom)
        assert a < 32
        if self.prefix:
            self.kept |= self.prefix[0]
        if style == 3:
            self.out.append(0x60 | a)
            delivered = b""
        elif style == 4:
            assert len(data) <= 255
            self.out += bytes([0x80 | a, len(data)]) + data
            delivered = bytes(data)
        elif style == 5:
            self.out.append(0xA0 | a)
            delivered = b"\x00"
        else:
            self.out.append(0xC0 | a)
            delivered = b"\x01"
        protocol = self.kept
        self._after_record()
        return (protocol, atom, delivered)

    def uni(self, atom, data=b""):
        """A protocol-0 atom in the long form (not recorded by the test tool)."""
        if self.prefix is not None:
            self.set_prefix(0, 0, False)   # replaces the prefix for this record only
        self.out += bytes([0, atom, len(data)]) + data
        self.kept = 0
        self.prefix = None


def packet(sid_bytes, sid, body):
    head = TOKENS[sid_bytes]
    if sid_bytes:
        head += sid.to_bytes(sid_bytes, "big")
    return head + bytes(body) + b"\x00"   # the trailing byte is not stream data


def emit(sid_bytes, sid, enc, expected):
    print("packet " + packet(sid_bytes, sid, enc.out).hex())
    for protocol, atom, data in expected:
        print("expect %s %d %d %s" % (sid if sid_bytes else "new", protocol, atom, data.hex() or "-"))
    print("end")


def stream(start_protocol=1):
    enc = Encoder()
    enc.uni(1, bytes([start_protocol]))   # UNI_START_STREAM with its protocol
    enc.kept = start_protocol
    return enc


def cases():
    # Every style with small numbers, on each token kind.
    for sid_bytes, sid in ((2, 42), (3, 0x010203), (4, 0x00000031), (0, 0)):
        enc = stream(3)
        exp = [
            enc.explicit(0, 1, 5, b"ABC"),
            enc.explicit(0, 2, 200, bytes(range(256))),
            enc.explicit(1, 2, 4, bytes(range(7))),
            enc.explicit(1, 9, 0, b""),
            enc.explicit(2, 2, 4, b"\x07"),
            enc.short(3, 1),
            enc.short(4, 17, b"hello"),
            enc.short(4, 3, b""),
            enc.short(5, 1),
            enc.short(6, 31),
        ]
        enc.uni(2)
        emit(sid_bytes, sid, enc, exp)

    # Prefixes: each protocol and atom prefix, for one record and sticky.
    enc = stream(1)
    exp = []
    for pp in (0, 32, 64, 96):
        for ap in (0, 32, 64, 96):
            enc.set_prefix(pp, ap, False)
            exp.append(enc.explicit(0, pp | 1, ap | 2, b""))
            exp.append(enc.short(3, 7))        # back to plain numbers, protocol cut
    enc.set_prefix(96, 32, True)
    exp.append(enc.explicit(1, 97, 33, b"xy"))
    exp.append(enc.short(4, 40, b"z"))          # sticky: the prefix still applies
    exp.append(enc.explicit(2, 100, 63, b"\x05"))
    enc.set_prefix(32, 0, False)               # a later prefix replaces it
    exp.append(enc.short(3, 5))
    exp.append(enc.short(3, 6))
    enc.uni(2)
    emit(2, 7, enc, exp)

    # A long deterministic mix of every style and prefix.
    rng = random.Random(1234)
    enc = stream(1)
    exp = []
    for _ in range(400):
        choice = rng.randrange(8)
        if choice == 7:
            enc.set_prefix(rng.choice((0, 32, 64, 96)), rng.choice((0, 32, 64, 96)), rng.random() < 0.3)
            continue
        pp, ap = (enc.prefix[0], enc.prefix[1]) if enc.prefix else (0, 0)
        if choice <= 2:
            protocol = pp | rng.randrange(1 if pp == 0 else 0, 32)
            if protocol == 0:
                protocol = pp | 1
            if choice == 0:
                atom = ap | rng.randrange(32) if ap else rng.randrange(256)
                size = rng.choice((0, 1, 5, 127, 128, 300))
                exp.append(enc.explicit(0, protocol, atom, bytes(rng.randrange(256) for _ in range(size))))
            elif choice == 1:
                exp.append(enc.explicit(1, protocol, ap | rng.randrange(32),
                                        bytes(rng.randrange(256) for _ in range(rng.randrange(8)))))
            else:
                exp.append(enc.explicit(2, protocol, ap | rng.randrange(32), bytes([rng.randrange(8)])))
        else:
            if (enc.kept | pp) == 0:
                continue
            atom = ap | rng.randrange(32)
            if choice == 4:
                exp.append(enc.short(4, atom, bytes(rng.randrange(256) for _ in range(rng.randrange(20)))))
            else:
                exp.append(enc.short(choice, atom))
    enc.uni(2)
    emit(4, 0x00001000, enc, exp)


# ---- Form scripts ---------------------------------------------------------------

UNI_ATOMS = {"START_STREAM": 1, "END_STREAM": 2, "ABORT_STREAM": 3, "SET_CODE_PAGE": 23, "RESET_CODE_PAGE": 24,
             "WAIT_ON": 15, "WAIT_OFF": 16}

# The form atoms (protocol 1) by name.
FORM_ATOMS = {
    "START_OBJECT": 0, "START_SIBLING": 1, "END_OBJECT": 2, "CLOSE": 3, "DESTROY": 4, "FIND_BY_RESPONSE": 5,
    "BIND_RESPONSE": 6, "PRESET_GID": 7, "SET_CONTEXT_RESPONSE": 8, "SET_CONTEXT_GID": 9, "SET_CONTEXT_RID": 10,
    "SET_CONTEXT_INDEX": 11, "SET_CONTEXT_PARENT_RID": 12, "REFRESH_RID": 14, "REFRESH": 15,
    "USE_CURRENT_TITLE": 16, "UPDATE_DISPLAY": 17, "UPDATE_END_WAIT": 18, "END_UPDATE": 19, "APPEND_DATA": 20,
    "SET_DATA": 21, "PRESET_GID_CONTEXT": 22, "PRESET_TITLE": 23, "ACTIVATE_RID": 24, "CLOSE_GID": 27,
    "CLOSE_AND_END": 28, "END_OBJECT_2": 29, "QUERY_32": 32, "MAN_33": 33, "START_OBJECT_34": 34,
    "EDIT_COMMAND": 35, "MAN_36": 36, "ADD_TEXT": 37, "START_OBJECT_40": 40, "START_OBJECT_APPEND": 41,
    "INSERT_GROUP_BEFORE": 44, "IS_RENDERED": 48, "PRESET_RID": 51, "INSERT_GROUP_AFTER": 52, "ACTIVATE": 53,
    "GET_ACTIVE": 54, "MAN_55": 55, "MAN_56": 56, "MAN_57": 57, "FIND_BY_NUMBER": 58, "MAN_59": 59, "MAN_60": 60,
    "MAN_61": 61, "MAN_62": 62, "MAN_63": 63, "GET_VALUE": 64, "SET_SHARED_8": 65, "SET_CURRENT_TEXT": 66,
    "GET_USER_WORD": 67, "SET_CONTEXT_RID_68": 68, "CLEAR_FILE_NAME": 69, "IS_WINDOW_ICONIC": 71,
    "POST_UPDATE": 72, "SET_IMAGE_DATA": 73, "RESET_PICTURES": 74, "START_TIMER": 75, "START_TIMER_REPEAT": 76,
    "STOP_TIMER": 77, "FLUSH_PENDING": 78, "EDIT_CARET_END": 81, "EDIT_CARET_AT": 82, "PRESET_RESPONSE": 83,
    "APPEND_VALUE_TEXT": 84, "TEXT_BEGIN": 85, "TEXT_ADD": 86, "TEXT_ADD_TAB": 87, "TEXT_ADD_VALUE": 88,
    "TEXT_END": 89, "PRESET_URL": 90, "SET_FLAG62": 92, "PRESET_BLOB": 93, "MAN_94": 94,
    "ACTIVATE_OWNER_OBJECT": 96, "PUSH_VALUE": 97, "VALUE_STACK": 98, "POPUP_MENU": 99, "SEND_CLOSE": 100,
    "SECURE_TEXT": 101, "SECURE_DATA": 102, "SECURE_START": 103, "SECURE_END": 104, "MENU_HOOK": 105,
    "POPUP_MENU_2": 106, "GET_CLIENT_SIZE": 107,
}

# The attribute atoms (protocol 16) by name.
ATTRIBUTE_ATOMS = {
    "VSCROLL": 0, "DISABLED": 1, "STYLE_CENTER": 2, "FLAG_27": 3, "FLAG_28": 4, "MODAL": 5, "HIDDEN": 6,
    "INVISIBLE": 7, "165_BYTE": 8, "TEXT_LIMIT": 9, "FONT": 10, "RID": 11, "SET_VALUE_69": 12, "MAT_14": 14,
    "WIDTH": 15, "HEIGHT": 16, "ALIGNMENT": 17, "TAB_STOPS": 18, "HEIGHT_UNITS": 20, "SIZE": 23, "TITLE": 24,
    "HOST_WORD": 25, "FLAG_30": 26, "IMAGE": 27, "FLAG_42": 28, "HSCROLL": 32, "FLAG_5": 33, "FLAG_38": 34,
    "FLAG_29": 36, "FLAG_22": 37, "FLAG_23": 38, "FLAG_21": 39, "FLAG_9": 42, "FLAG_11": 43, "FLAG_26": 44,
    "KIND": 45, "FONT_ID": 48, "FONT_SIZE": 49, "FONT_STYLE": 50, "VALUE": 51, "CAPTION": 52, "HOTKEY": 53,
    "FLAG_37": 54, "OWNER_TOOL": 55, "EDIT_CHARSET": 56, "WIDTH_UNITS": 57, "ALT_GID": 58, "RANGE_MIN": 59,
    "RANGE_MAX": 60, "FLAG_14": 63, "CASCADE_POS": 64, "EDIT_HOST_BYTE": 65, "FLAG_31": 66,
    "EDIT_KEEP_AMOUNT": 67, "MNEMONIC": 68, "HOST_BYTE": 69, "FLAG_35": 70, "FLAG_16": 71, "FLAG_18": 72,
    "RANGE_STEP": 73, "FLAG_41": 74, "EDIT_MODIFIED": 75, "ATTR142": 76, "FLAG_45": 77, "HOST_VALUE3": 78,
    "SELECTION_HEIGHT": 79, "HOST_VALUE1": 80, "HOST_VALUE2": 81, "COLOR_82": 82, "COLOR_83": 83,
    "COLOR_84": 84, "COLOR_85": 85, "COLOR_86": 86, "FRAME_STYLE": 87, "COLOR_88": 88, "COLOR_89": 89,
    "COLOR_90": 90, "TIMER_91": 91, "TIMER_92": 92, "FLAG_47": 93, "FLAG_48": 94, "COLOR_95": 95,
    "COLOR_96": 96, "POSITION": 97, "TIMER_98": 98, "TIMER_DATA": 99, "TIMER_100": 100, "FLAG_51": 101,
    "BUBBLE_HELP": 102, "INTERVAL": 103, "SCRIPT_FONT": 104, "FLAG_53": 108, "URL": 109, "FLAG_56": 110,
    "ATTR155": 111, "FLAG_58": 112, "FLAG_57": 113, "FLAG_60": 114, "CREATE_PART": 115, "LANGUAGE_LIST": 117,
    "COLOR_FLAG": 119, "ATTR156": 121, "ATTR157": 122, "ATTR158_TEXT": 123, "PICTURE_ID": 124, "ATTR166": 125,
    "FLAG_66": 126, "ATTR167": 127, "ATTR168": 128, "ATTR169": 129, "FLAG_69": 131, "PICTURE_NAME": 132,
    "DFD_INDEX": 133, "FLAG_72": 134, "COLOR_NIBBLES": 135, "TOP_FLAG_76": 136, "TITLE_CHECK_OUT": 137,
    "SET_VARIABLE": 138, "FAVORITE": 139, "FLAG_75": 140, "PERSONAL_TITLE": 152, "HISTORY_KIND": 153,
    "TAB_SELECT": 154, "TAB_MESSAGE_404": 155, "TIMER_INTERVAL": 156, "OFFLINE_ONLY": 157, "ONLINE_ONLY": 158,
    "FLAG_83": 159, "FLAG_85": 160, "FLAG_86": 161, "FLAG_84": 162, "FLAG_87": 165, "PICTURE_LIST_1": 166,
    "PICTURE_LIST_2": 167, "PICTURE_LIST_3": 168, "FLAG_89": 169, "SECURE_LIMIT": 170, "FLAG_91": 171,
    "FLAG_92": 172, "FLAG_93": 173, "DSP_CHECK": 175, "FLAG_77": 177, "ENCODING": 178,
}

PROTOCOLS = {"uni": (0, UNI_ATOMS), "man": (1, FORM_ATOMS), "mat": (16, ATTRIBUTE_ATOMS)}
WIDTHS = {"u8": 1, "u16": 2, "u32": 4}


class ScriptError(Exception):
    pass


def item_bytes(item):
    kind, sep, value = item.partition(":")
    if not sep:
        raise ScriptError("data item without a kind: %r" % item)
    if kind == "text":
        return value.encode("cp1252")
    if kind == "hex":
        return bytes.fromhex(value)
    if kind in WIDTHS:
        n = int(value, 0)
        if not 0 <= n < 1 << (8 * WIDTHS[kind]):
            raise ScriptError("%s out of range: %r" % (kind, value))
        return n.to_bytes(WIDTHS[kind], "big")
    raise ScriptError("unknown data kind: %r" % kind)


def encode_atom(enc, protocol, atom, data):
    """The shortest record style that holds the atom."""
    if atom < 32 and len(data) == 1 and data[0] <= 7:
        enc.explicit(2, protocol, atom, data)
    elif atom < 32 and len(data) <= 7:
        enc.explicit(1, protocol, atom, data)
    else:
        enc.explicit(0, protocol, atom, data)


def encode_script(path):
    """The host packets of a form script, in order."""
    import shlex
    packets = []
    current = None   # [SID bytes, SID, Encoder]
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            try:
                words = shlex.split(line, comments=True)
                if not words:
                    continue
                if words[0] == "packet":
                    if current is not None:
                        packets.append(packet(current[0], current[1], current[2].out))
                    sid_bytes, sid = int(words[1]), int(words[2], 0)
                    if sid_bytes not in TOKENS:
                        raise ScriptError("no token with %d SID bytes" % sid_bytes)
                    current = [sid_bytes, sid, Encoder()]
                    continue
                if current is None:
                    raise ScriptError("an atom before the first packet line")
                protocol, names = PROTOCOLS.get(words[0], (None, {}))
                if protocol is None:
                    protocol = int(words[0], 0)
                atom = names[words[1]] if words[1] in names else int(words[1], 0)
                if not 0 <= protocol < 32 or not 0 <= atom < 256:
                    raise ScriptError("protocol or atom out of range")
                encode_atom(current[2], protocol, atom, b"".join(item_bytes(w) for w in words[2:]))
            except (ScriptError, KeyError, IndexError, ValueError) as e:
                raise SystemExit("%s:%d: %s" % (path, lineno, e))
    if current is not None:
        packets.append(packet(current[0], current[1], current[2].out))
    return packets


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "form":
        for p in encode_script(sys.argv[2]):
            print("packet " + p.hex())
    else:
        cases()
    sys.stdout.flush()
