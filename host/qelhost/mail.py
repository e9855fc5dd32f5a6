"""Mail for the client: lists of new, old and sent mail, and mails, encoded
from RFC 5322 messages read with Python's email package.

A mailbox is a folder of messages (*.eml). Each message names its mail id
in the header "X-Mail-Id". Two more headers steer the simulator and are not
sent: "X-Status-Text" adds a status line to the mail's stream, and
"X-Pause" (milliseconds) sends the stream in two packets, the second one
after that pause (the first one ends before the mail's first part).

Requests the host answers (reply protocol 17):
  m7, m9, m8   the list of new, old or sent mail: a stream of the mail-list
               protocol (9), one line per mail of the script's list
  m3           the mail whose id atom 43 (protocol 17) names: a stream of
               the mail protocol (17)
  mN, m4, m5   a mail sent (below): MIP_SEND_ATTACHMENT, MIP_DONE; a mail
               without an address: a status line and MIP_OPERATION_END
  yn           the list of unread postings: a stream of the mail-list
               protocol, one line per posting of the script's unread list
  yo           the posting whose id atom 14 (protocol 17) names: a posting
               stream (below)
  yp           a posting sent: MIP_DONE
  LO, SF       the end of an automatic session: recorded, the line closed
Every request is recorded ("in"); a mail sent also as "sent" with the
rebuilt message's text.

A list line is the mail's date (the Date header's month, day and year as
MM/DD/YY), a tab, the sender (for sent mail the first recipient; its
address cut to 14 characters) and a
tab and the subject; its id and its flags (1 an attached file, 2 pictures).

A mail stream: MIP_BEGIN (0), the mail id (14), the date as text (17:
MM/DD/YY HH:MM:SS), the
sender (15), for To, CC and BCC the address kind (19: 0, 1, 2) and each
address (9), the subject (10), the parts, the status line (5) and MIP_END
(2). Parts, in the order the message's tree gives them:
  text/plain       one atom 11 of kind 0 (longer texts: 7, 20 = 0, 12 ..., 8)
  text/html        the same with kind 270: UNI 22 carries the kind first
  image/* inline   7, 20 = 273, 12 with the bytes (in pieces), 8
  an attachment    7, 20 = 1, 21 the file name, 22 its size in bytes, 8
  message/rfc822   the embedded mail as a nested MIP_BEGIN ... MIP_END

A posting is a message with a "Newsgroups" header. Its stream is a mail
stream whose kind (25) is 5 and whose first part is the posting's header
lines ("Name: value" and CR LF each, the X- headers left out) as text of
kind 3 (UNI 22 carries the kind first), before the body's parts.
"""

import email
import email.message
import email.policy
import email.utils
import os

from . import atoms, page

MIP = 17
MIPLIST = 9
UNI_NEXT_ATOM_CODE_PAGE = 22
ATOM_MAX = 32767
PACKET_PAYLOAD = 60000

LIST_TOKENS = {"m7": "new", "m9": "old", "m8": "sent", "yn": "unread"}
READ_TOKEN = "m3"
ATOM_MAIL_ID = 43
POSTING_READ_TOKEN = "yo"
ATOM_POSTING_ID = 14
ATOM_MAIL_KIND = 25
MAIL_KIND_POSTING = 5

PART_TEXT = 0
PART_FILE = 1
PART_POSTING_HEADER = 3
PART_MARKUP = 270
PART_BINARY = 273


class MailError(ValueError):
    pass


def _text(value):
    return str(value).encode("cp1252", "replace")


def _u32(n):
    return int(n).to_bytes(4, "big")


def read_message(path):
    with open(path, "rb") as f:
        return email.message_from_binary_file(f, policy=email.policy.compat32)


def attachment_name(part):
    """The file name of an attached file (a picture shown inline is none)."""
    name = part.get_filename()
    if not name or part.get_content_maintype() == "multipart" or is_picture(part):
        return None
    return name


def is_picture(part):
    """A picture shown in the mail: an image part not attached as a file."""
    return part.get_content_maintype() == "image" and part.get_content_disposition() != "attachment"


def payload_text(part):
    data = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "latin-1"
    try:
        return data.decode(charset, "replace")
    except LookupError:
        return data.decode("latin-1")


def addresses(msg, name):
    return [email.utils.formataddr(pair) for pair in email.utils.getaddresses(msg.get_all(name, []))]


def list_date(msg):
    """The date of a list line: MM/DD/YY, which fits the list's first
    column ("" when the message has no date the parser reads)."""
    parsed = email.utils.parsedate_tz(msg["Date"] or "")
    if not parsed:
        return ""
    return "%02d/%02d/%02d" % (parsed[1], parsed[2], parsed[0] % 100)


def list_sender(address):
    """The sender (or first recipient) of a list line: the address without
    its name, cut to 14 characters, so that it keeps to the list's second
    column (14 dialog units) in the client's list font."""
    return email.utils.parseaddr(address)[1][:14]


def mail_date(msg):
    """The date of a mail's stream: the list's date and the time of day
    (MM/DD/YY HH:MM:SS), the form the client takes a list line's date from
    when it files the mail; the Date header as it is when the parser cannot
    read it."""
    parsed = email.utils.parsedate_tz(msg["Date"] or "")
    if not parsed:
        return msg["Date"] or ""
    return "%s %02d:%02d:%02d" % (list_date(msg), parsed[3], parsed[4], parsed[5])


class Mailbox:
    """The messages of one or more folders by mail id, and what the member
    did with them: the host keeps which mails were read and deleted and
    the mails the member sent, for as long as it runs."""

    FIRST_SENT_ID = 9001

    def __init__(self, folders):
        self.mails = {}
        for folder in [folders] if isinstance(folders, str) else folders:
            for name in sorted(os.listdir(folder)):
                if not name.endswith(".eml"):
                    continue
                msg = read_message(os.path.join(folder, name))
                for part in msg.walk():
                    part.folder = folder
                if msg["X-Mail-Id"] is None:
                    raise MailError("%s has no X-Mail-Id" % os.path.join(folder, name))
                mail_id = int(msg["X-Mail-Id"])
                if mail_id in self.mails:
                    raise MailError("%s: the mail id %d is taken" % (os.path.join(folder, name), mail_id))
                self.mails[mail_id] = msg
        self.received = [i for i in sorted(self.mails) if self.mails[i]["Newsgroups"] is None]
        self.read = set()
        self.deleted = set()
        self.sent = []
        self.fetched = set()  # postings the client fetched

    def mail(self, mail_id):
        return self.mails.get(mail_id)

    def listed(self, which):
        """The mail ids of a list the host keeps itself: new (received,
        unread), old (received, read), sent, unread (postings not fetched)."""
        if which == "new":
            return [i for i in self.received if i not in self.read and i not in self.deleted]
        if which == "old":
            return [i for i in self.received if i in self.read and i not in self.deleted]
        if which == "sent":
            return [i for i in self.sent if i not in self.deleted]
        return [i for i in sorted(self.mails) if self.mails[i]["Newsgroups"] is not None and i not in self.fetched]

    def mark(self, mail_id, value):
        """A mark request: 3 read, 4 and 6 deleted, 2 new again."""
        if mail_id not in self.mails:
            return False
        if value == MARK_READ:
            self.read.add(mail_id)
        elif value in (MARK_DELETE, MARK_DELETE_SENT):
            self.deleted.add(mail_id)
        elif value == MARK_NEW:
            self.read.discard(mail_id)
        else:
            return False
        return True

    def add_sent(self, msg, sender):
        """Keeps a mail the member sent (or a posting), dated now; answers
        its new mail id."""
        mail_id = max([self.FIRST_SENT_ID - 1] + list(self.mails)) + 1
        msg["Date"] = email.utils.formatdate(localtime=True)
        if sender and msg["From"] is None:
            msg["From"] = sender
        msg["X-Mail-Id"] = str(mail_id)
        self.mails[mail_id] = msg
        if msg["Newsgroups"] is None:
            self.sent.append(mail_id)
        else:
            self.fetched.add(mail_id)
        return mail_id


def message_text(msg):
    """The text of a message's first plain-text part ("" without one)."""
    for part in msg.walk():
        if part.get_content_type() == "text/plain" and not attachment_name(part):
            return payload_text(part)
    return ""


def line_flags(msg):
    flags = 0
    for part in msg.walk():
        if attachment_name(part):
            flags |= 1
        elif is_picture(part):
            flags |= 2
    return flags


def list_stream(mailbox, ids, sent):
    """The atoms of a list of the mails with those ids (unknown ids are
    left out)."""
    enc = atoms.Encoder()
    enc.uni(atoms.UNI_START_STREAM, bytes([MIPLIST]))
    enc.atom(MIPLIST, 3)
    for mail_id in ids:
        msg = mailbox.mail(mail_id)
        if msg is None:
            continue
        who = addresses(msg, "To")[:1] if sent else [str(msg["From"] or "")]
        enc.atom(MIPLIST, 5, _text(list_date(msg)))
        enc.atom(MIPLIST, 35)
        enc.atom(MIPLIST, 34, _text(list_sender(who[0] if who else "")) or b" ")
        enc.atom(MIPLIST, 35)
        enc.atom(MIPLIST, 34, _text(msg["Subject"] or "") or b" ")
        enc.atom(MIPLIST, 10, _u32(mail_id))
        enc.atom(MIPLIST, 27, _u32(line_flags(msg)))
        enc.atom(MIPLIST, 6)
    enc.atom(MIPLIST, 4)
    enc.uni(atoms.UNI_END_STREAM)
    return enc.bytes()


def _pieces(enc, atom, data):
    for at in range(0, len(data), ATOM_MAX):
        enc.atom(MIP, atom, data[at: at + ATOM_MAX])


def _part(enc, kind, data, name=None, size=None):
    enc.atom(MIP, 7)
    enc.atom(MIP, 20, _u32(kind))
    if name is not None:
        enc.atom(MIP, 21, _text(name))
        enc.atom(MIP, 22, _u32(size))
    else:
        _pieces(enc, 12, data)
    enc.atom(MIP, 8)


def _picture_data(part):
    """The bytes of a picture part: its body, or, when it has none, the file
    its Content-Location names (taken from the folder of its message)."""
    data = part.get_payload(decode=True) or b""
    where = part["Content-Location"]
    if not data and where and getattr(part, "folder", None):
        path = os.path.join(part.folder, where)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read()
    return data


def picture_parts(msg):
    """The message's picture parts by the name a markup part may give them
    in an <IMG SRC=...>: their file name, else their Content-Location."""
    found = {}
    for part in msg.walk():
        if not is_picture(part):
            continue
        name = part.get_filename() or part["Content-Location"]
        if name:
            found[page.picture_name(name).lower()] = part
    return found


def _parts(enc, msg, marks, pictures, shown):
    ctype = msg.get_content_type()
    if ctype == "message/rfc822":
        _mail(enc, msg.get_payload(0), None, marks)
    elif msg.is_multipart():
        for sub in msg.get_payload():
            _parts(enc, sub, marks, pictures, shown)
    elif attachment_name(msg):
        data = msg.get_payload(decode=True) or b""
        _part(enc, PART_FILE, b"", attachment_name(msg), len(data))
    elif is_picture(msg):
        if id(msg) not in shown:
            _part(enc, PART_BINARY, _picture_data(msg))
    else:
        kind = PART_MARKUP if ctype == "text/html" else PART_TEXT
        data = _text(payload_text(msg))
        section = b""
        if kind == PART_MARKUP and pictures:
            # The pictures the markup shows travel in a binary section after
            # it, as the rich-text view reads them.
            def lookup(name):
                part = pictures.get(page.picture_name(name).lower())
                if part is None:
                    return None
                shown.add(id(part))
                return _picture_data(part)

            data, section = page.build(data, lookup)
        marks.append(len(enc.out))
        if len(data) > ATOM_MAX:
            _part(enc, kind, data)
        else:
            if kind != PART_TEXT:
                enc.uni(UNI_NEXT_ATOM_CODE_PAGE, kind.to_bytes(2, "big"))
            enc.atom(MIP, 11, data)
        if section:
            _part(enc, PART_BINARY, section)


def posting_header(msg):
    """The header lines of a posting, as its header part carries them."""
    return "".join("%s: %s\r\n" % (name, value) for name, value in msg.items()
                   if not name.lower().startswith("x-"))


def _mail(enc, msg, mail_id, marks):
    enc.atom(MIP, 0)
    if mail_id is not None:
        enc.atom(MIP, 14, _u32(mail_id))
    posting = msg["Newsgroups"] is not None
    if posting:
        enc.atom(MIP, ATOM_MAIL_KIND, _u32(MAIL_KIND_POSTING))
    if msg["Date"]:
        enc.atom(MIP, 17, _text(mail_date(msg)))
    if msg["From"]:
        enc.atom(MIP, 15, _text(msg["From"]))
    for kind, name in ((0, "To"), (1, "Cc"), (2, "Bcc")):
        found = addresses(msg, name)
        if found:
            enc.atom(MIP, 19, bytes([kind]))
            for a in found:
                enc.atom(MIP, 9, _text(a))
    if msg["Subject"] is not None:
        enc.atom(MIP, 10, _text(msg["Subject"]))
    if posting:
        enc.uni(UNI_NEXT_ATOM_CODE_PAGE, PART_POSTING_HEADER.to_bytes(2, "big"))
        enc.atom(MIP, 11, _text(posting_header(msg)))
    _parts(enc, msg, marks, picture_parts(msg), set())
    if mail_id is not None and msg["X-Status-Text"]:
        enc.atom(MIP, 5, b"\x01" + _text(msg["X-Status-Text"]))
    enc.atom(MIP, 2)


def mail_stream(msg, mail_id):
    """The atoms of the mail, and the offset where a paused stream is cut
    (before its first text part; None when it is not paused)."""
    enc = atoms.Encoder()
    enc.uni(atoms.UNI_START_STREAM, bytes([MIP]))
    marks = []
    _mail(enc, msg, mail_id, marks)
    enc.uni(atoms.UNI_END_STREAM)
    cut = marks[0] if marks and msg["X-Pause"] else None
    return enc.bytes(), cut


def requested_mark(packet):
    """The mail id and the value of a mark request, (None, None) when it
    names none."""
    mail_id = value = None
    for protocol, atom, data in atoms.decode(packet[2:]):
        if protocol == MIP and atom == ATOM_MAIL_ID and data:
            mail_id = int.from_bytes(data[:4], "big")
        elif protocol == MIP and atom == ATOM_MARK_VALUE and data:
            value = int.from_bytes(data[:4], "big")
    return mail_id, value


def described(msg):
    """What the record shows of a mail the client sent: its addresses,
    subject, text and attached file names, decoded."""
    return {
        "to": msg["To"] or "", "cc": msg["Cc"] or "", "bcc": msg["Bcc"] or "", "subject": msg["Subject"] or "",
        "text": message_text(msg), "files": [p.get_filename() for p in msg.walk() if attachment_name(p)],
        "forward_of": int(msg["X-Forward-Of"]) if msg["X-Forward-Of"] else None,
    }


def requested_id(packet, atom_id=ATOM_MAIL_ID):
    for protocol, atom, data in atoms.decode(packet[2:]):
        if protocol == MIP and atom == atom_id and data:
            return int.from_bytes(data[:4], "big")
    return None


def packets(token, sid, payload, cut=None):
    """Stream packets of one stream as (offset, packet): cut where asked,
    and every piece of at most PACKET_PAYLOAD bytes (records are never
    split)."""
    pieces = []
    bounds = [0] + ([cut] if cut else []) + [len(payload)]
    for start, end in zip(bounds, bounds[1:]):
        pos = start
        while pos < end:
            stop = min(end, _record_bound(payload, pos, PACKET_PAYLOAD))
            pieces.append((pos, atoms.stream_packet(token, sid, payload[pos:stop])))
            pos = stop
    return pieces


def _record_bound(payload, pos, limit):
    """The end of the last whole long-form record from pos within limit
    bytes (the encoder writes long-form records only, each behind the
    prefix byte of a protocol from 32, which stays with its record)."""
    end = pos
    while end < len(payload):
        at = end
        while at < len(payload) and payload[at] >> 5 == 7:
            at += 1
        length = payload[at + 2]
        head = 3
        if length >= 0x80:
            length = ((length << 8) | payload[at + 3]) & 0x7FFF
            head = 4
        nxt = at + head + length
        if nxt - pos > limit and end > pos:
            break
        end = nxt
    return end


# ---- mail the client sends ----
#
# A mail goes as a header stream and a parts stream (tokens "mN", or "m4"
# and "m5" for a forward), in either order: the header stream first (begin,
# atom 0 without data) is answered with MIP_SEND_ATTACHMENT (3) and the
# parts stream then ends with atom 2; the parts stream first (atom 0 = 1)
# is followed by a header stream that ends with atom 2. A stream may come in
# several packets of its token. When the mail is whole it is rebuilt as an
# RFC 5322 message and MIP_DONE (4) is answered. A header without an
# address is refused at once: a status line saying so (5) and the end of the
# operation (6); nothing is kept.
#
# Atoms: 26 priority; 19 address kind (0 To, 1 Cc, 2 Bcc), 9 an address;
# 10 the subject; 1 the end of the header; 11 plain text; 7 ... 8 a part
# with 20 its kind, 12 its data, 21 a file name and 22 its size; 18 the
# mail id forwarded; UNI 22 (protocol 0) the code page of the next text.
# Tag parts (kinds 270, 272, 273, 274) go back into the text with their
# ">"; a file part becomes an attachment without data whose Content-
# Disposition names the size; a raw part (271) an application/octet-stream
# part.

SEND_TOKENS = ("mN", "m4", "m5")
MARK_TOKEN = "m2"
ATOM_MARK_VALUE = 44
MARK_NEW, MARK_READ, MARK_DELETE, MARK_DELETE_SENT = 2, 3, 4, 6
POST_TOKEN = "yp"
HANGUP_TOKENS = ("LO", "SF")
MIP_SEND_ATTACHMENT = 3
MIP_DONE = 4
MIP_STATUS_TEXT = 5
MIP_OPERATION_END = 6
REFUSED = "refused"
NO_ADDRESS_TEXT = ("Your mail has not been sent: it has no address. Please type at least one address "
                   "in the To box, then send it again.")
PART_RAW = 271
TAG_KINDS = (270, 272, 273, 274)
ADDRESS_HEADERS = {0: "To", 1: "Cc", 2: "Bcc"}


class Outgoing:
    def __init__(self):
        self.atoms = []
        self.asked = False
        self.token = None  # the token of the mail's first packet ("mN" or "m4")

    def add(self, packet):
        """Takes a stream packet; answers (answer atom or None, the rebuilt
        message when the mail is whole). A mail whose header names no
        address is refused as soon as its header is whole: the answer is
        then REFUSED and the mail is forgotten."""
        if not self.atoms:
            self.token = packet[:2].decode("latin-1")
        self.atoms.extend(atoms.decode(packet[2:]))
        mine = [(a, d) for p, a, d in self.atoms if p == MIP]
        header = any(a == 1 for a, _ in mine)
        ended = any(a == 2 for a, _ in mine)
        if header and not any(a == 9 and d.strip() for a, d in mine):
            self.atoms, self.asked = [], False
            return REFUSED, None
        if header and ended:
            msg = rebuild(self.atoms)
            self.atoms, self.asked = [], False
            return MIP_DONE, msg
        if header and not self.asked:
            self.asked = True
            return MIP_SEND_ATTACHMENT, None
        return None, None


def _number_of(data):
    return int.from_bytes(data, "big") if data else 0


def rebuild(sent):
    msg = email.message.EmailMessage(policy=email.policy.default)
    found = {0: [], 1: [], 2: []}
    kind = 0
    subject = None
    body = []
    files = []
    raw = []
    part = None
    forward = None
    priority = False
    for protocol, atom, data in sent:
        if protocol != MIP:
            continue
        if atom == 26:
            priority = _number_of(data) != 0
        elif atom == 19:
            kind = _number_of(data)
        elif atom == 9:
            found.setdefault(kind, []).append(data.decode("cp1252", "replace"))
        elif atom == 10:
            subject = data.decode("cp1252", "replace")
        elif atom == 11 and part is None:
            body.append(data)
        elif atom == 7:
            part = {"kind": None, "data": b"", "name": None, "size": 0}
        elif part is not None and atom == 20:
            part["kind"] = _number_of(data)
        elif part is not None and atom == 12:
            part["data"] += data
        elif part is not None and atom == 21:
            part["name"] = data.decode("cp1252", "replace")
        elif part is not None and atom == 22:
            part["size"] = _number_of(data)
        elif atom == 8 and part is not None:
            if part["kind"] in TAG_KINDS:
                body.append(part["data"] + b">")
            elif part["kind"] == PART_FILE:
                files.append((part["name"] or "", part["size"]))
            elif part["kind"] == PART_RAW:
                raw.append(part["data"])
            part = None
        elif atom == 18:
            forward = _number_of(data)
    for k, name in ADDRESS_HEADERS.items():
        if found.get(k):
            msg[name] = ", ".join(found[k])
    if subject is not None:
        msg["Subject"] = subject
    if priority:
        msg["X-Priority"] = "1"
    if forward is not None:
        msg["X-Forward-Of"] = str(forward)
    # The client marks each line break of a mail's text with the byte 0x7F;
    # the mail is kept with ordinary line breaks (CR LF when written out).
    msg.set_content(b"".join(body).decode("cp1252", "replace").replace("\x7f", "\r\n"))
    for name, size in files:
        att = email.message.EmailMessage(policy=email.policy.default)
        att.set_content(b"", maintype="application", subtype="octet-stream",
                        disposition="attachment", filename=name)
        att.replace_header("Content-Disposition", att["Content-Disposition"] + "; size=%d" % size)
        if not msg.is_multipart():
            msg.make_mixed()
        msg.attach(att)
    for data in raw:
        if not msg.is_multipart():
            msg.make_mixed()
        msg.add_attachment(data, maintype="application", subtype="octet-stream")
    return msg


def answer_stream(atom):
    enc = atoms.Encoder()
    enc.uni(atoms.UNI_START_STREAM, bytes([MIP]))
    if atom == REFUSED:
        # The refusal's text as a status line (its first byte is the line's
        # flag), then the end of the operation: the client drops the mail it
        # was sending and keeps its window.
        enc.atom(MIP, MIP_STATUS_TEXT, b"\x01" + _text(NO_ADDRESS_TEXT))
        enc.atom(MIP, MIP_OPERATION_END)
    else:
        enc.atom(MIP, atom)
    enc.uni(atoms.UNI_END_STREAM)
    return enc.bytes()
