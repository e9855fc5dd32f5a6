"""Scripts: what the host sends when.

A script is a text file of steps, one a line ('#' starts a comment):

  signon accept                 answer the sign-on request "Qs" with "Qa" 00 (the default)
  signon refuse "text"          answer it with "Qa" 01 and the text
  signon silent                 do not answer it
  expect TOKEN [timeout MS]     wait for the client's next packet with that token
                                (default 10000 ms; a timeout ends the session)
  send TOKEN [data...]          a packet: the two token characters, then the data
  stream TOKEN SID [proto P]    a packet carrying an atom stream, up to "end";
    atom [P:]A [data...]        with "proto P" the stream starts with
    uni A [data...]             UNI_START_STREAM(P) and ends with
  end                           UNI_END_STREAM, and "atom A" means atom A of P
    rich NAME [value]           a rich-text atom (protocol 25) by its name (rich.py)
  damaged send ... / damaged stream ...
                                the same packet in a frame whose CRC is wrong
  garbage HEX                   bytes on the line outside any frame
  pause MS                      wait (packets that arrive are still handled)
  close                         the host drops the connection
  on TOKEN                      from here on, whenever the client sends TOKEN,
    ...steps...                 run these steps (send, stream, damaged,
  end                           garbage, pause, close)
  offer FILEID PATH [options]   serve the file PATH whenever the client asks for
                                FILEID (transfer.py): packet N (data bytes a
                                packet, 200), noruns, mark, trailer HEX, kind
                                FF|F7|F8, flags N (0x20), name TEXT, stall K (the
                                first time stop after K blocks), sized ("tT")
  upload PATH [flags N] [size N] [sized] [thumb N]
                                begin an upload of the client's file PATH
  queue TOKEN FILEID SIZE [request N] [reply N] [short S] [display D]
                                a packet of TOKEN with a queue entry
  mailbox FOLDER                the messages (*.eml) the mail requests are
                                answered from (see mail.py)
  maillist new|old|sent|unread ID ...
                                the mail ids of a list (unread: postings); each request of that
                                list takes the next such line, the last one
                                again when none is left

Data items, concatenated: "text" (escapes \\r \\n \\t \\\\ \\" \\xNN),
hex:0a0b0c, u8:N, u16:N, u24:N, u32:N (big-endian numbers), z (a zero byte).
"""

import shlex

import struct

from . import atoms, rich, transfer


class ScriptError(ValueError):
    pass


class Step:
    def __init__(self, kind, line, **kw):
        self.kind = kind
        self.line = line
        self.__dict__.update(kw)

    def __repr__(self):
        return "Step(%s, line %d)" % (self.kind, self.line)


def rich_line(encoder, words, line):
    """A protocol-25 atom by its name (qelhost/rich.py)."""
    try:
        rich.script_line(encoder, words, line)
    except rich.RichError as e:
        raise ScriptError(str(e))


def _unescape(text, line):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
            continue
        if i + 1 >= len(text):
            raise ScriptError("line %d: a lone backslash" % line)
        e = text[i + 1]
        if e == "x":
            out.append(int(text[i + 2: i + 4], 16))
            i += 4
            continue
        out += {"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\", '"': b'"', "0": b"\0"}.get(e, b"")
        i += 2
    return bytes(out)


def parse_data(items, line):
    out = bytearray()
    for item in items:
        if item.startswith('"'):
            if not item.endswith('"') or len(item) < 2:
                raise ScriptError("line %d: unfinished text %s" % (line, item))
            out += _unescape(item[1:-1], line)
        elif item == "z":
            out.append(0)
        elif item.startswith("hex:"):
            out += bytes.fromhex(item[4:])
        elif item[:3] in ("u8:",) or item[:4] in ("u16:", "u24:", "u32:"):
            width, value = item.split(":", 1)
            n = {"u8": 1, "u16": 2, "u24": 3, "u32": 4}[width]
            out += (int(value, 0) & ((1 << (8 * n)) - 1)).to_bytes(n, "big")
        else:
            raise ScriptError("line %d: unknown data item %r" % (line, item))
    return bytes(out)


def _split(text, line):
    # Quoted texts stay whole (with their quotes) so escapes are ours to read.
    lexer = shlex.shlex(text, posix=False)
    lexer.whitespace_split = True
    lexer.commenters = "#"
    try:
        return list(lexer)
    except ValueError as e:
        raise ScriptError("line %d: %s" % (line, e))


def _token(word, line):
    if len(word) != 2:
        raise ScriptError("line %d: a token is two characters, not %r" % (line, word))
    return word


def _unquote(word):
    return word[1:-1] if len(word) >= 2 and word[0] == word[-1] == '"' else word


def _options(words, n, flags, values):
    """Options of a step: words in flags stand alone, words in values take
    the next word."""
    found = {}
    i = 0
    while i < len(words):
        w = words[i]
        if w in flags:
            found[w] = True
            i += 1
        elif w in values and i + 1 < len(words):
            found[w] = _unquote(words[i + 1])
            i += 2
        else:
            raise ScriptError("line %d: unknown option %r" % (n, w))
    return found


def _offer(words, n):
    o = _options(words[3:], n, ("noruns", "mark", "sized"),
                 ("packet", "trailer", "kind", "flags", "name", "stall", "thumb"))
    try:
        with open(_unquote(words[2]), "rb") as f:
            data = f.read()
    except OSError as e:
        raise ScriptError("line %d: %s" % (n, e))
    return transfer.Offer(int(words[1], 0), data, packet=int(o.get("packet", 200)), runs="noruns" not in o,
                          mark="mark" in o, trailer=bytes.fromhex(o.get("trailer", "")), kind=o.get("kind", "FF"),
                          flags=int(o.get("flags", "0x20"), 0), name=o.get("name", "ARCHIVE.ZIP"),
                          stall=int(o.get("stall", 0)), sized="sized" in o, thumb=int(o.get("thumb", "0x78"), 0))


def _upload(words, n):
    o = _options(words[2:], n, ("sized",), ("flags", "size", "thumb"))
    offer = transfer.Offer(0, b"", flags=0x80 | int(o.get("flags", "0x20"), 0), name=_unquote(words[1]),
                           sized="sized" in o, thumb=int(o.get("thumb", "0x78"), 0))
    packet = bytearray(offer.begin_packet())
    if "size" in o and offer.sized:
        struct.pack_into("<I", packet, 4, int(o["size"], 0))
    return bytes(packet)


def _queue(words, n):
    o = _options(words[4:], n, (), ("request", "reply", "short", "display"))
    entry = transfer.queue_entry(int(words[2], 0), int(words[3], 0), request=int(o.get("request", "0"), 0),
                                 reply_flag=int(o.get("reply", "0"), 0), short=o.get("short", "FILE"),
                                 display=o.get("display", "File"))
    return _token(words[1], n).encode("latin-1") + entry


class Script:
    def __init__(self, steps, signon="accept", refusal=b""):
        self.steps = steps
        self.signon = signon
        self.refusal = refusal
        self.mailbox = None  # the folder of the mail requests' messages
        self.mail_lists = {}  # "new", "old", "sent" -> lists of mail ids
        self.directory = None  # the access-number directory file (access.py)
        self.access_unavailable = False


def parse(text):
    lines = text.splitlines()
    pos = [0]

    def block(inside):
        steps = []
        while pos[0] < len(lines):
            n = pos[0] + 1
            words = _split(lines[pos[0]], n)
            pos[0] += 1
            if not words:
                continue
            if words[0] == "end":
                if inside is None:
                    raise ScriptError("line %d: 'end' without a block" % n)
                return steps
            steps.append(step(words, n))
        if inside is not None:
            raise ScriptError("%s from line %d has no 'end'" % inside)
        return steps

    def stream_body(start_line, proto):
        enc = atoms.Encoder()
        if proto is not None:
            enc.uni(atoms.UNI_START_STREAM, bytes([proto]))
        while pos[0] < len(lines):
            n = pos[0] + 1
            words = _split(lines[pos[0]], n)
            pos[0] += 1
            if not words:
                continue
            if words[0] == "end":
                if proto is not None:
                    enc.uni(atoms.UNI_END_STREAM)
                return enc.bytes()
            if words[0] == "uni" and len(words) >= 2:
                enc.uni(int(words[1], 0), parse_data(words[2:], n))
            elif words[0] == "rich" and len(words) >= 2:
                rich_line(enc, words[1:], n)
            elif words[0] == "atom" and len(words) >= 2:
                if ":" in words[1]:
                    p, a = words[1].split(":", 1)
                    p, a = int(p, 0), int(a, 0)
                elif proto is None:
                    raise ScriptError("line %d: 'atom A' needs the stream's 'proto P'" % n)
                else:
                    p, a = proto, int(words[1], 0)
                try:
                    enc.atom(p, a, parse_data(words[2:], n))
                except atoms.EncodingError as e:
                    raise ScriptError("line %d: %s" % (n, e))
            else:
                raise ScriptError("line %d: a stream holds 'atom', 'uni' and 'rich' lines" % n)
        raise ScriptError("the stream from line %d has no 'end'" % start_line)

    def step(words, n):
        damaged = False
        if words[0] == "damaged":
            damaged = True
            words = words[1:]
            if not words or words[0] not in ("send", "stream"):
                raise ScriptError("line %d: 'damaged' goes before 'send' or 'stream'" % n)
        kind = words[0]
        if kind == "send" and len(words) >= 2:
            token = _token(words[1], n)
            return Step("send", n, packet=token.encode("latin-1") + parse_data(words[2:], n), damaged=damaged)
        if kind == "stream" and len(words) >= 3:
            token = _token(words[1], n)
            sid = int(words[2], 0)
            proto = None
            if len(words) >= 5 and words[3] == "proto":
                proto = int(words[4], 0)
            body = stream_body(n, proto)
            try:
                packet = atoms.stream_packet(token, sid, body)
            except atoms.EncodingError as e:
                raise ScriptError("line %d: %s" % (n, e))
            return Step("send", n, packet=packet, damaged=damaged)
        if kind == "expect" and len(words) >= 2:
            timeout = 10000
            if len(words) >= 4 and words[2] == "timeout":
                timeout = int(words[3])
            return Step("expect", n, token=_token(words[1], n), timeout=timeout)
        if kind == "garbage" and len(words) == 2:
            return Step("garbage", n, data=bytes.fromhex(words[1]))
        if kind == "pause" and len(words) == 2:
            return Step("pause", n, ms=int(words[1]))
        if kind == "close" and len(words) == 1:
            return Step("close", n)
        if kind == "on" and len(words) == 2:
            token = _token(words[1], n)
            body = block("the 'on %s' block" % token)
            for s in body:
                if s.kind in ("expect", "on", "signon"):
                    raise ScriptError("line %d: an 'on' block cannot hold '%s'" % (s.line, s.kind))
            return Step("on", n, token=token, steps=body)
        if kind == "offer" and len(words) >= 3:
            return Step("offer", n, offer=_offer(words, n))
        if kind == "upload" and len(words) >= 2:
            return Step("send", n, packet=_upload(words, n), damaged=False)
        if kind == "queue" and len(words) >= 4:
            return Step("send", n, packet=_queue(words, n), damaged=False)
        if kind == "mailbox" and len(words) == 2:
            return Step("mailbox", n, folder=words[1].strip('"'))
        if kind == "maillist" and len(words) >= 2 and words[1] in ("new", "old", "sent", "unread"):
            return Step("maillist", n, which=words[1], ids=[int(w, 0) for w in words[2:]])
        if kind == "directory" and len(words) == 2:
            return Step("directory", n, path=words[1].strip('"'))
        if kind == "access" and words[1:] == ["unavailable"]:
            return Step("access", n)
        if kind == "signon" and len(words) >= 2 and words[1] in ("accept", "refuse", "silent"):
            return Step("signon", n, mode=words[1], text=parse_data(words[2:], n))
        raise ScriptError("line %d: cannot read %r" % (n, " ".join(words)))

    steps = block(None)
    script = Script([s for s in steps if s.kind not in ("signon", "mailbox", "maillist", "directory", "access")])
    for s in steps:
        if s.kind == "signon":
            script.signon, script.refusal = s.mode, s.text
        elif s.kind == "mailbox":
            script.mailbox = s.folder
        elif s.kind == "maillist":
            script.mail_lists.setdefault(s.which, []).append(s.ids)
        elif s.kind == "directory":
            script.directory = s.path
        elif s.kind == "access":
            script.access_unavailable = True
    return script


def load(path):
    with open(path, encoding="latin-1") as f:
        return parse(f.read())
