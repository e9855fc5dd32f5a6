"""The transfer protocol, as the host speaks it.

Downloads. The client asks for a file with a 14-byte request: "tk" (or
"ek"), the file id (u32, high byte first), the request value (4 bytes as the
client stores them, low byte first) and the block it wants (u32, high byte
first; 1 for a new transfer). The host answers with a begin packet and then
the data:

  "tf": byte 0 the host's flags (0x80 upload, 0x40 the name is a full path,
        0x20 show progress); bytes 5-7 F7 87 01 mark a transfer whose first
        block starts with 32 bytes that are not the file's; the name from
        byte 19, ended by a zero, or by 0x90 and two trailer bytes the client
        sends back when the file is complete.
  "tT": byte 1 the thumbnail token, bytes 2-5 the size (u32, low byte first),
        the mark at 6-8, the name from byte 20.
  "FF", "F8" (answered "xG"), "F7" (not answered): one block each; "F9" the
        last one. In every data packet all bytes but the last are data. A
        byte ']' makes the next byte XOR 0x55; a byte '[' takes back the last
        two bytes written (a byte and a count) and writes the byte count + 1
        times. Escapes and runs may stand across packets.
  "fX": the end of the exchange.

A continued transfer asks for a block above 1: the host begins the file
again and sends the blocks from that one on.

Uploads. The host begins with "tf" of flag 0x80 naming the client's file;
the client sends packets of two bytes ('x' or the thumbnail token, then 'd',
'b' at each 4096 bytes sent, 'e' for the last) and data escaped the same way;
a run goes as the byte, its count - 1 and '['. The client refuses with "xK"
and a code.
"""

import hashlib
import struct

ESCAPE = 0x5D
RUN = 0x5B
NEEDS_ESCAPE = (0x0D, RUN, ESCAPE, 0x8D)
MARK = bytes([0xF7, 0x87, 0x01])


def escape_byte(b):
    return bytes([ESCAPE, b ^ 0x55]) if b in NEEDS_ESCAPE else bytes([b])


def encode(data, runs=True):
    """The bytes of a file as the data of download packets (before they are
    cut into packets)."""
    out = bytearray()
    i = 0
    n = len(data)
    while i < n:
        b = data[i]
        k = 1
        while runs and i + k < n and data[i + k] == b and k < 256:
            k += 1
        if runs and k >= 3:
            out += escape_byte(b) + escape_byte(k - 1) + bytes([RUN])
        else:
            k = 1
            out += escape_byte(b)
        i += k
    return bytes(out)


def decode(encoded):
    """What a client writes for the data of packets put together."""
    out = bytearray()
    pending = False
    for b in encoded:
        if pending:
            out.append(b ^ 0x55)
            pending = False
        elif b == ESCAPE:
            pending = True
        elif b == RUN:
            if len(out) < 2:
                raise ValueError("a run with nothing to take back")
            count = out.pop()
            byte = out.pop()
            out += bytes([byte]) * (count + 1)
        else:
            out.append(b)
    return bytes(out)


def cut(encoded, size):
    """The data of the packets: pieces of size bytes (the last shorter)."""
    return [encoded[i: i + size] for i in range(0, len(encoded), size)] or [b""]


class Offer:
    """A file the host serves when the client asks for its file id."""

    def __init__(self, file_id, data, packet=200, runs=True, mark=False, trailer=b"", kind="FF", flags=0x20,
                 name="ARCHIVE.ZIP", stall=0, sized=False, thumb=0x78):
        self.file_id = file_id
        self.data = data
        self.packet = packet
        self.runs = runs
        self.mark = mark
        self.trailer = trailer
        self.kind = kind
        self.flags = flags
        self.name = name
        self.stall = stall          # the first time, stop after this many blocks
        self.sized = sized
        self.thumb = thumb
        self.served = 0

    def begin_packet(self):
        name = self.name.encode("latin-1")
        if self.trailer:
            name += b"\x90" + self.trailer[:2]
        if self.sized:
            head = bytearray(20)
            head[0] = self.flags
            head[1] = self.thumb
            struct.pack_into("<I", head, 2, len(self.data))
            if self.mark:
                head[6:9] = MARK
            return b"tT" + bytes(head) + name + b"\x00"
        head = bytearray(19)
        head[0] = self.flags
        if self.mark:
            head[5:8] = MARK
        return b"tf" + bytes(head) + name + b"\x00"

    def blocks(self):
        body = (b"\xEE" * 32 + self.data) if self.mark else self.data
        return cut(encode(body, self.runs), self.packet)

    def packets(self, first_block):
        """The packets for a request that asks from first_block on."""
        out = [self.begin_packet()]
        blocks = self.blocks()
        start = max(first_block, 1) - 1
        limit = len(blocks)
        if self.stall and self.served == 0:
            limit = min(limit, start + self.stall)
        for index in range(start, limit):
            last = index == len(blocks) - 1
            token = "F9" if last else self.kind
            out.append(token.encode() + blocks[index] + b"\x00")
        if limit == len(blocks):
            out.append(b"fX")
        self.served += 1
        return out


def read_request(packet):
    """(reply flag, file id, request value, block) of a "tk"/"ek" request."""
    if len(packet) < 14 or packet[:2] not in (b"tk", b"ek"):
        return None
    file_id, = struct.unpack_from(">I", packet, 2)
    value, = struct.unpack_from("<I", packet, 6)
    block, = struct.unpack_from(">I", packet, 10)
    return packet[:2] == b"ek", file_id, value, block


class Upload:
    """Gathers the packets of an upload and decodes them."""

    def __init__(self):
        self.encoded = {"thumb": bytearray(), "file": bytearray()}
        self.piece = "file"
        self.done = False

    def feed(self, packet, thumb_token=None):
        """True when the packet belonged to the upload."""
        if len(packet) < 2 or packet[1:2] not in (b"d", b"b", b"e"):
            return False
        if thumb_token is not None and packet[0] == thumb_token and packet[0] != ord("x"):
            piece = "thumb"
        elif packet[0] == ord("x"):
            piece = "file"
        else:
            return False
        self.encoded[piece] += packet[2:]
        if packet[1:2] == b"e" and piece == "file":
            self.done = True
        return True

    def result(self):
        data = decode(bytes(self.encoded["file"]))
        thumb = decode(bytes(self.encoded["thumb"]))
        return {"size": len(data), "sha256": hashlib.sha256(data).hexdigest(), "thumb-size": len(thumb)}


def queue_entry(file_id, size, request=0, reply_flag=0, short="FILE", display="File"):
    """The data of "tj", "tc" and "ti": u8 reply flag, the file id in three
    bytes, the request value, the size (high byte first), two names."""
    return (bytes([reply_flag]) + file_id.to_bytes(3, "big") + struct.pack("<I", request) +
            struct.pack(">I", size) + short.encode("latin-1") + b"\x00" + display.encode("latin-1") + b"\x00")
