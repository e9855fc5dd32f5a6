"""The client's usage reports: the "et" summary and the "PH" packets, each
sent as one UNI_DATA atom (protocol 0, atom 14) of a request.

  et  8 bytes: number of packets, packets of kind 2, of kind 3, of kind 4,
      then the total size of the queued packets (u32, big-endian)
  PH  tagged items {u8 tag, u16 big-endian length, data}: first the header
      item 161 whose 2 bytes are the big-endian length of what follows,
      then item 160 (03 01), the common items, the items of the packet's
      kind and, for crash reasons, the crash items

decode() answers a dict for the record: the summary's counts, or the
packet's items by tag as hex (texts also as text) in their order, and
whether the header's length matches.
"""

from . import atoms

TOKENS = ("et", "PH")
UNI_DATA = 14
HEADER = 161

# Items sent as texts (common 4-7 and 10, attempt 64, 65, 67, 68, crash
# 96, 101-103, 116-124, 126-130, 133).
TEXT_TAGS = {4, 5, 6, 7, 10, 64, 65, 67, 68, 96, 101, 102, 103, 116, 117, 118, 119, 120,
             121, 122, 123, 124, 126, 127, 128, 129, 130, 133}


class ReportError(ValueError):
    pass


def _data(payload):
    parts = [d for p, a, d in atoms.decode(payload) if p == 0 and a == UNI_DATA]
    if len(parts) != 1:
        raise ReportError("a report is one UNI_DATA atom, not %d" % len(parts))
    return parts[0]


def summary(data):
    if len(data) != 8:
        raise ReportError("a summary has 8 bytes, not %d" % len(data))
    return {"packets": data[0], "attempt": data[1], "online": data[2], "offline": data[3],
            "size": int.from_bytes(data[4:8], "big")}


def items(data):
    out = []
    pos = 0
    while pos < len(data):
        if pos + 3 > len(data):
            raise ReportError("an item head is cut at %d" % pos)
        tag, length = data[pos], int.from_bytes(data[pos + 1:pos + 3], "big")
        if pos + 3 + length > len(data):
            raise ReportError("item %d is cut" % tag)
        out.append((tag, data[pos + 3:pos + 3 + length]))
        pos += 3 + length
    return out


def packet(data):
    found = items(data)
    if not found or found[0][0] != HEADER or len(found[0][1]) != 2:
        raise ReportError("a packet starts with its header item")
    body = int.from_bytes(found[0][1], "big")
    result = {"length_ok": body == len(data) - 5, "tags": [t for t, _ in found[1:]], "items": {}, "texts": {}}
    for tag, value in found[1:]:
        result["items"][str(tag)] = value.hex()
        if tag in TEXT_TAGS:
            result["texts"][str(tag)] = value.decode("latin-1")
    return result


def decode(token, payload):
    data = _data(payload)
    return summary(data) if token == "et" else packet(data)
