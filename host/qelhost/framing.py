"""Frames of host packets on a byte stream.

Written from the layout the communications library documents:

  offset   size  content
  0        2     the start mark 'Q' 'w'
  2        2     n, the packet's length, big-endian (2 to 65535)
  4        1     header check: 0xA5 XOR both bytes of n
  5        n     the packet: two token characters, then its data
  5 + n    4     CRC-32C of the packet bytes, big-endian

A receiver drops a frame whose header check or CRC is wrong and looks for
the next start mark one byte after the dropped one.
"""

MARK = b"Qw"
HEAD = 5
TAIL = 4
PACKET_MIN = 2
PACKET_MAX = 65535


def _crc_table():
    poly = 0x82F63B78  # CRC-32C (Castagnoli), reflected
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ poly if c & 1 else c >> 1
        table.append(c)
    return table


_TABLE = _crc_table()


def crc32c(data, crc=0):
    crc ^= 0xFFFFFFFF
    for b in data:
        crc = (crc >> 8) ^ _TABLE[(crc ^ b) & 0xFF]
    return crc ^ 0xFFFFFFFF


def frame(packet):
    """The frame of one packet (token and data)."""
    n = len(packet)
    if not PACKET_MIN <= n <= PACKET_MAX:
        raise ValueError("a packet is 2 to 65535 bytes, not %d" % n)
    hi, lo = n >> 8, n & 0xFF
    return MARK + bytes([hi, lo, 0xA5 ^ hi ^ lo]) + bytes(packet) + crc32c(packet).to_bytes(4, "big")


def damaged(packet):
    """A frame of the packet whose CRC is wrong (the receiver must drop it)."""
    f = bytearray(frame(packet))
    f[-1] ^= 0xFF
    return bytes(f)


class Deframer:
    """Turns received bytes into packets; counts what it drops."""

    def __init__(self):
        self.buffer = bytearray()
        self.dropped = 0

    def feed(self, data):
        self.buffer += data
        packets = []
        at = 0
        buf = self.buffer
        while True:
            at = buf.find(MARK, at)
            if at < 0:
                # keep a lone 'Q' at the very end: it may start a mark
                keep = 1 if buf[-1:] == MARK[:1] else 0
                del buf[: len(buf) - keep]
                return packets
            if len(buf) - at < HEAD:
                break
            hi, lo, check = buf[at + 2], buf[at + 3], buf[at + 4]
            n = hi << 8 | lo
            if check != 0xA5 ^ hi ^ lo or n < PACKET_MIN:
                self.dropped += 1
                at += 1
                continue
            end = at + HEAD + n + TAIL
            if len(buf) < end:
                break
            packet = bytes(buf[at + HEAD: at + HEAD + n])
            if crc32c(packet) != int.from_bytes(buf[end - TAIL: end], "big"):
                self.dropped += 1
                at += 1
                continue
            packets.append(packet)
            at = end
        del buf[:at]
        return packets
