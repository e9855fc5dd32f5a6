"""The atom-stream encoding, written from its table.

A payload is a sequence of records; each starts with a byte B whose top
three bits are the style and whose low five bits are a number n:

  style  bytes                 protocol  atom          data
  0      B, A, L1 [, L2], data  n         A             L1 < 0x80: L1 bytes; else
                                                        ((L1 << 8) | L2) & 0x7FFF bytes
  1      B, B2, data           n         B2 & 0x1F     B2 >> 5 bytes (0-7)
  2      B, B2                 n         B2 & 0x1F     one byte holding B2 >> 5
  3      B                     kept      n             none
  4      B, L, data            kept      n             L bytes
  5      B                     kept      n             one byte 0
  6      B                     kept      n             one byte 1
  7      B                     a prefix for the following records

Kept is the stream's current protocol: set by every record of style 0-2
and by the protocol-0 atoms UNI_START_STREAM (1), UNI_SYNC (7, with more
than one data byte) and UNI_SET_PROTOCOL (33).  A prefix record (111ppaas)
gives a protocol prefix (pp * 32), an atom prefix (aa * 32) and a sticky bit:
atom numbers are ORed with the atom prefix; styles 0-2 take prefix | n as
their protocol, styles 3-6 OR the prefix into the kept protocol.  A prefix
that is not sticky ends after the next record other than a prefix, and the
kept protocol is then cut to its low five bits.
"""

UNI = 0
UNI_START_STREAM = 1
UNI_END_STREAM = 2
UNI_SYNC = 7
UNI_SET_PROTOCOL = 33

# Tokens that carry atom streams to the client, and their SID bytes.
STREAM_TOKENS = {"aT": 0, "AT": 2, "At": 3, "at": 4}


class EncodingError(ValueError):
    pass


def _number(data):
    """The big-endian number of at most the first four bytes."""
    v = 0
    for b in data[:4]:
        v = v << 8 | b
    return v


class Encoder:
    """Writes records; keeps the stream's protocol as a decoder would."""

    def __init__(self, kept=0, compact=False):
        self.out = bytearray()
        self.kept = kept
        self.compact = compact

    def _prefix(self, protocol_prefix, atom_prefix=0, sticky=False):
        self.out.append(0xE0 | (protocol_prefix // 32) << 3 | (atom_prefix // 32) << 1 | (1 if sticky else 0))

    def atom(self, protocol, atom, data=b""):
        data = bytes(data)
        if not 0 <= protocol <= 127:
            raise EncodingError("protocol %d does not fit the encoding" % protocol)
        if not 0 <= atom <= 255:
            raise EncodingError("atom %d does not fit the encoding" % atom)
        if len(data) > 0x7FFF:
            raise EncodingError("an atom holds at most 32767 bytes")
        if self.compact and protocol == self.kept and atom < 32:
            self._short(atom, data)
            return self
        pp = protocol & 0x60
        n = protocol & 0x1F
        if pp:
            self._prefix(pp)  # for this record only
        if self.compact and atom < 32 and len(data) <= 7:
            if len(data) == 1 and data[0] <= 7:
                self.out += bytes([0x40 | n, data[0] << 5 | atom])
            else:
                self.out += bytes([0x20 | n, len(data) << 5 | atom]) + data
        elif len(data) < 0x80:
            self.out += bytes([n, atom, len(data)]) + data
        else:
            self.out += bytes([n, atom, 0x80 | len(data) >> 8, len(data) & 0xFF]) + data
        # A one-record prefix ends here and the kept protocol is cut.
        self.kept = protocol & 0x1F if pp else protocol
        if protocol == UNI and atom == UNI_START_STREAM and data:
            self.kept = _number(data)
        elif protocol == UNI and atom == UNI_SET_PROTOCOL and data:
            self.kept = _number(data)
        return self

    def _short(self, atom, data):
        if data == b"":
            self.out.append(0x60 | atom)
        elif data == b"\x00":
            self.out.append(0xA0 | atom)
        elif data == b"\x01":
            self.out.append(0xC0 | atom)
        elif len(data) <= 255:
            self.out += bytes([0x80 | atom, len(data)]) + data
        else:
            self.out += bytes([self.kept, atom, 0x80 | len(data) >> 8, len(data) & 0xFF]) + data

    def uni(self, atom, data=b""):
        return self.atom(UNI, atom, data)

    def raw(self, data):
        self.out += bytes(data)
        return self

    def bytes(self):
        return bytes(self.out)


def decode(payload, kept=0):
    """The atoms of a payload as (protocol, atom, data) triples.

    Raises EncodingError for a record that runs past the payload."""
    atoms = []
    pos = 0
    prefix = None  # (protocol prefix, atom prefix, sticky)
    n_total = len(payload)
    while pos < n_total:
        b = payload[pos]
        style, n = b >> 5, b & 0x1F
        if style == 7:
            prefix = ((b & 0x18) << 2, (b & 0x06) << 4, b & 1)
            pos += 1
            continue
        pp, ap = (prefix[0], prefix[1]) if prefix else (0, 0)

        def need(k):
            if pos + k > n_total:
                raise EncodingError("a record runs past the payload at %d" % pos)

        if style == 0:
            need(3)
            atom, l1 = payload[pos + 1], payload[pos + 2]
            if l1 < 0x80:
                length, head = l1, 3
            else:
                need(4)
                length, head = ((l1 << 8) | payload[pos + 3]) & 0x7FFF, 4
            need(head + length)
            protocol = pp | n
            data = bytes(payload[pos + head: pos + head + length])
            pos += head + length
            kept = protocol
        elif style in (1, 2):
            need(2)
            b2 = payload[pos + 1]
            atom = b2 & 0x1F
            protocol = pp | n
            if style == 1:
                length = b2 >> 5
                need(2 + length)
                data = bytes(payload[pos + 2: pos + 2 + length])
                pos += 2 + length
            else:
                data = bytes([b2 >> 5])
                pos += 2
            kept = protocol
        else:
            atom = n
            kept |= pp
            protocol = kept
            if style == 3:
                data, pos = b"", pos + 1
            elif style == 4:
                need(2)
                length = payload[pos + 1]
                need(2 + length)
                data = bytes(payload[pos + 2: pos + 2 + length])
                pos += 2 + length
            else:
                data, pos = bytes([0 if style == 5 else 1]), pos + 1
        atom |= ap
        atoms.append((protocol, atom, data))
        if protocol == UNI and atom == UNI_START_STREAM and data:
            kept = _number(data)
        elif protocol == UNI and atom == UNI_SET_PROTOCOL and data:
            kept = _number(data)
        elif protocol == UNI and atom == UNI_SYNC and len(data) > 1:
            kept = _number(data[1:])
        if prefix is not None and not prefix[2]:
            prefix = None
            kept &= 0x1F
    return atoms


def stream_packet(token, sid, atoms_payload):
    """A host packet that carries an atom stream: the token, the SID bytes
    the token names, the atoms and the trailing byte the client ignores."""
    if token not in STREAM_TOKENS:
        raise EncodingError("%r is not an atom-stream token" % token)
    width = STREAM_TOKENS[token]
    head = token.encode("latin-1")
    if width:
        head += int(sid).to_bytes(width, "big")
    return head + bytes(atoms_payload) + b"\x00"
