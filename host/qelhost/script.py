"""Scripts: what the host sends when.

A script is a text file of steps, one a line ('#' starts a comment):

  signon accept                 answer the sign-on request "Qs" with "Qa" 00 (the default)
  signon refuse "text"          answer it with "Qa" 01 and the text
  signon silent                 do not answer it
  refuse NAME "text"            refuse the screen name NAME (case-blind) with the
                                text, whatever "signon" says for the others; after
                                a refusal the script's remaining steps are skipped
  expect TOKEN [timeout MS]     wait for the client's next packet with that token
                                (default 10000 ms; a timeout ends the session)
  send TOKEN [data...]          a packet: the two token characters, then the data
  stream TOKEN SID [proto P]    a packet carrying an atom stream, up to "end";
    atom [P:]A [data...]        with "proto P" the stream starts with
    uni A [data...]             UNI_START_STREAM(P) and ends with
  end                           UNI_END_STREAM, and "atom A" means atom A of P
    rich NAME [value]           a rich-text atom (protocol 25) by its name (rich.py)
    markup FILE                 the page of the markup file with its pictures,
                                appended to the current object (page.py)
    newsgroup GROUP             the page of the newsgroup's postings, made when
                                the stream is sent (news.py)
    action                      the atoms up to "end" as a stream of their own,
      atom ...                  given to the next new object as its blob
    end                         (MAN_PRESET_BLOB): the action its button runs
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
                                answered from (see mail.py); several lines add
                                several folders
  maillist new|old|sent|unread ID ...
                                the mail ids of a list (unread: postings); each request of that
                                list takes the next such line, the last one
                                again when none is left

Data items, concatenated: "text" (escapes \\r \\n \\t \\\\ \\" \\xNN),
hex:0a0b0c, u8:N, u16:N, u24:N, u32:N (big-endian numbers), z (a zero byte).
"""

import os
import shlex
import struct

from . import atoms, mail, names, page, rich, transfer

# The largest blob a new object takes (MAN_PRESET_BLOB).
BLOB_MAX = 256
DEFAULT_KEYWORD_TOKEN = "Kw"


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


def _offer(words, n, path_of):
    o = _options(words[3:], n, ("noruns", "mark", "sized"),
                 ("packet", "trailer", "kind", "flags", "name", "stall", "thumb"))
    try:
        with open(path_of(_unquote(words[2])), "rb") as f:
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
        self.refused = {}  # screen names (lower case) refused -> their text
        self.mailbox = None  # the first folder of the mail requests' messages
        self.mailboxes = []  # every such folder
        self.mail_lists = {}  # "new", "old", "sent" -> lists of mail ids
        self.directory = None  # the access-number directory file (access.py)
        self.access_unavailable = False
        self.keyword_token = DEFAULT_KEYWORD_TOKEN
        self.keywords = {}  # keyword (lower case) -> steps

    def answer_to(self, name):
        """How the sign-on of a screen name is answered: (mode, text)."""
        text = self.refused.get(name.strip().lower())
        if text is not None:
            return "refuse", text
        return self.signon, self.refusal


class Stream:
    """A stream packet's atoms: bytes, and pieces made when it is sent
    (a function of the session)."""

    def __init__(self, token, sid, parts):
        self.token, self.sid, self.parts = token, sid, parts

    def payload(self, session):
        return b"".join(p if isinstance(p, bytes) else p(session) for p in self.parts)

    def packets(self, session):
        return [packet for _, packet in mail.packets(self.token, self.sid, self.payload(session))]


class _Line(str):
    """A line of a script, with the folder its paths are taken from."""

    def __new__(cls, text, base):
        line = super().__new__(cls, text)
        line.base = base
        return line


def _expand(text, base, seen=()):
    """The script's lines with every "include FILE" replaced by that file's
    lines; each line keeps the folder of the file it came from."""
    out = []
    for n, line in enumerate(text.splitlines(), 1):
        words = _split(line, n)
        if words and words[0] == "include":
            if len(words) != 2:
                raise ScriptError("line %d: include takes one file" % n)
            path = os.path.join(base or ".", _unquote(words[1]))
            if os.path.abspath(path) in seen:
                raise ScriptError("line %d: %s includes itself" % (n, words[1]))
            try:
                with open(path, "rb") as f:
                    inner = f.read().decode("utf-8", "replace")
            except OSError as e:
                raise ScriptError("line %d: %s" % (n, e))
            try:
                out.extend(_expand(inner, os.path.dirname(path), seen + (os.path.abspath(path),)))
            except ScriptError as e:
                raise ScriptError("%s: %s" % (words[1], e))
        else:
            out.append(_Line(line, base))
    return out


def parse(text, base=None):
    """A script from its text; base is the folder its paths are taken from
    (the working folder when None)."""
    lines = _expand(text, base)
    pos = [0]

    def path_of(name):
        # Taken from the folder of the file the line being read came from.
        here = lines[pos[0] - 1].base if 0 < pos[0] <= len(lines) else base
        return name if here is None or os.path.isabs(name) else os.path.join(here, name)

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

    def atom_line(enc, words, n, proto):
        try:
            if ":" in words[1]:
                p, a = words[1].split(":", 1)
                p = names.protocol(p)
                a = names.atom(p, a)
            elif proto is None:
                raise ScriptError("line %d: 'atom A' needs the stream's 'proto P'" % n)
            else:
                p, a = proto, names.atom(proto, words[1])
            enc.atom(p, a, parse_data(words[2:], n))
        except (atoms.EncodingError, names.NameError_) as e:
            raise ScriptError("line %d: %s" % (n, e))

    def action_body(start_line):
        """The atoms of an action block, as a stream of their own."""
        enc = atoms.Encoder()
        enc.uni(atoms.UNI_START_STREAM)
        while pos[0] < len(lines):
            n = pos[0] + 1
            words = _split(lines[pos[0]], n)
            pos[0] += 1
            if not words:
                continue
            if words[0] == "end":
                enc.uni(atoms.UNI_END_STREAM)
                if len(enc.out) > BLOB_MAX:
                    raise ScriptError("the action from line %d takes %d bytes; a blob holds %d"
                                      % (start_line, len(enc.out), BLOB_MAX))
                return enc.bytes()
            if words[0] == "atom" and len(words) >= 2 and ":" in words[1]:
                atom_line(enc, words, n, None)
            else:
                raise ScriptError("line %d: an action holds 'atom P:A' lines" % n)
        raise ScriptError("the action from line %d has no 'end'" % start_line)

    def stream_body(start_line, proto):
        parts = []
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
                parts.append(enc.bytes())
                return parts
            if words[0] == "uni" and len(words) >= 2:
                enc.uni(int(words[1], 0), parse_data(words[2:], n))
            elif words[0] == "rich" and len(words) >= 2:
                rich_line(enc, words[1:], n)
            elif words[0] == "atom" and len(words) >= 2:
                atom_line(enc, words, n, proto)
            elif words[0] == "action" and len(words) == 1:
                enc.atom(names.PROTOCOLS["man"], names.atom(1, "PRESET_BLOB"), action_body(n))
            elif words[0] == "markup" and len(words) == 2:
                try:
                    page.append_atoms(enc, page.load(path_of(_unquote(words[1]))))
                except (page.PageError, atoms.EncodingError) as e:
                    raise ScriptError("line %d: %s" % (n, e))
            elif words[0] == "newsgroup" and len(words) == 2:
                parts.append(enc.bytes())
                parts.append(_newsgroup_page(_unquote(words[1])))
                enc = atoms.Encoder()
            else:
                raise ScriptError("line %d: a stream holds 'atom', 'uni', 'rich', 'action', 'markup' and "
                                  "'newsgroup' lines" % n)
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
            if token not in atoms.STREAM_TOKENS:
                raise ScriptError("line %d: %r is not an atom-stream token" % (n, token))
            parts = stream_body(n, proto)
            if len(parts) > 1:
                if damaged:
                    raise ScriptError("line %d: a stream made when it is sent cannot be damaged" % n)
                return Step("stream", n, stream=Stream(token, sid, parts))
            packets = [p for _, p in mail.packets(token, sid, parts[0])] or [atoms.stream_packet(token, sid, b"")]
            return Step("send", n, packet=packets[0], packets=packets, damaged=damaged)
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
                if s.kind in ("expect", "on", "signon", "keyword"):
                    raise ScriptError("line %d: an 'on' block cannot hold '%s'" % (s.line, s.kind))
            return Step("on", n, token=token, steps=body)
        if kind == "keyword" and len(words) == 2:
            word = _unquote(words[1])
            body = block("the 'keyword %s' block" % word)
            for s in body:
                if s.kind in ("expect", "on", "signon", "keyword"):
                    raise ScriptError("line %d: a 'keyword' block cannot hold '%s'" % (s.line, s.kind))
            return Step("keyword", n, word=word.lower(), steps=body)
        if kind == "keywords" and len(words) == 2:
            return Step("keywords", n, token=_token(words[1], n))
        if kind == "refuse" and len(words) >= 3:
            return Step("refuse", n, name=_unquote(words[1]).strip().lower(), text=parse_data(words[2:], n))
        if kind == "offer" and len(words) >= 3:
            return Step("offer", n, offer=_offer(words, n, path_of))
        if kind == "upload" and len(words) >= 2:
            return Step("send", n, packet=_upload(words, n), damaged=False)
        if kind == "queue" and len(words) >= 4:
            return Step("send", n, packet=_queue(words, n), damaged=False)
        if kind == "mailbox" and len(words) == 2:
            return Step("mailbox", n, folder=path_of(words[1].strip('"')))
        if kind == "maillist" and len(words) >= 2 and words[1] in ("new", "old", "sent", "unread"):
            return Step("maillist", n, which=words[1], ids=[int(w, 0) for w in words[2:]])
        if kind == "directory" and len(words) == 2:
            return Step("directory", n, path=path_of(words[1].strip('"')))
        if kind == "access" and words[1:] == ["unavailable"]:
            return Step("access", n)
        if kind == "signon" and len(words) >= 2 and words[1] in ("accept", "refuse", "silent"):
            return Step("signon", n, mode=words[1], text=parse_data(words[2:], n))
        raise ScriptError("line %d: cannot read %r" % (n, " ".join(words)))

    steps = block(None)
    settings = ("signon", "mailbox", "maillist", "directory", "access", "refuse", "keywords", "keyword")
    script = Script([s for s in steps if s.kind not in settings])
    for s in steps:
        if s.kind == "signon":
            script.signon, script.refusal = s.mode, s.text
        elif s.kind == "refuse":
            script.refused[s.name] = s.text
        elif s.kind == "mailbox":
            script.mailbox = script.mailbox or s.folder
            script.mailboxes.append(s.folder)
        elif s.kind == "maillist":
            script.mail_lists.setdefault(s.which, []).append(s.ids)
        elif s.kind == "directory":
            script.directory = s.path
        elif s.kind == "access":
            script.access_unavailable = True
        elif s.kind == "keywords":
            script.keyword_token = s.token
        elif s.kind == "keyword":
            script.keywords[s.word] = s.steps
    return script


def _newsgroup_page(group):
    """The part of a stream that appends the newsgroup's page, made from
    the session's mailbox when the stream is sent."""

    def made(session):
        from . import news
        markup = news.page_markup(session.mailbox, group) if session.mailbox is not None else "<HTML></HTML>"
        document, section = page.build(markup.encode("cp1252", "replace"), ".")
        return page.append_atoms(atoms.Encoder(), document + section).bytes()

    return made


def load(path):
    """A script file; its paths are taken from its folder."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    return parse(text, os.path.dirname(os.path.abspath(path)))
