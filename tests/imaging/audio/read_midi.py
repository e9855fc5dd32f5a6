"""Reads a standard MIDI file with struct alone and prints what it holds:
the header, then one line per event: absolute tick and the event's bytes
in hex. Used by the audio tests as a reader independent of the writer."""
import struct
import sys


def var(data, pos):
    value = 0
    for _ in range(4):
        b = data[pos]
        pos += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, pos
    raise ValueError("variable-length number too long")


def main(path):
    data = open(path, "rb").read()
    tag, length, fmt, tracks, division = struct.unpack(">4sIHHH", data[:14])
    assert tag == b"MThd" and length == 6
    print(f"header {fmt} {tracks} {division}")
    pos = 14
    for _ in range(tracks):
        tag, length = struct.unpack(">4sI", data[pos:pos + 8])
        assert tag == b"MTrk"
        end = pos + 8 + length
        assert end == len(data), "track length must match the file"
        pos += 8
        tick = 0
        while pos < end:
            delta, pos = var(data, pos)
            tick += delta
            status = data[pos]
            if status == 0xFF:
                kind, length = data[pos + 1], data[pos + 2]
                event = data[pos:pos + 3 + length]
            else:
                assert status & 0x80, "running status is never written"
                size = 2 if 0xC0 <= status <= 0xDF else 3
                event = data[pos:pos + size]
            pos += len(event)
            print(f"{tick} {event.hex()}")
        assert pos == end


if __name__ == "__main__":
    main(sys.argv[1])
