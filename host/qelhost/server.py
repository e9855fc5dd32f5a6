"""The TCP server and one session per client connection.

A session runs the script from its first step. Every packet the client
sends is recorded, handed to the "on" handlers (the sign-on answer is the
built-in one) and then to a waiting "expect". When the script ends, the
session goes on answering through its handlers until either side closes.
"""

import queue
import socket
import threading
import time
import traceback

from . import access, atoms, exapi, framing, mail, news, phonehome, transfer
from .record import Record

SIGNON_REQUEST = "Qs"
SIGNON_ANSWER = "Qa"


def _token(packet):
    return packet[:2].decode("latin-1")


class Session:
    def __init__(self, conn, script, record, mailbox=None):
        self.conn = conn
        self.script = script
        self.record = record
        self.packets = queue.Queue()
        self.handlers = {}
        self.closed = False
        self.refused = False  # the sign-on was refused: the script stops
        self.name = ""  # the screen name signed on with
        self.dropped_seen = 0
        self.offers = {}
        self.upload = transfer.Upload()
        self.thumb_token = None
        # The mailbox lives as long as the host: what the member did in one
        # session is still so in the next.
        if mailbox is None and script.mailboxes:
            mailbox = mail.Mailbox(script.mailboxes)
        self.mailbox = mailbox
        self.lists_taken = {}
        self.next_sid = 3000
        self.outgoing = mail.Outgoing()
        self.directory = access.load(script.directory) if script.directory else None

    # ---- the line ----

    def _reader(self):
        deframer = framing.Deframer()
        try:
            while True:
                data = self.conn.recv(65536)
                if not data:
                    break
                for packet in deframer.feed(data):
                    self.packets.put(packet)
                if deframer.dropped != self.dropped_seen:
                    self.record.add("dropped", count=deframer.dropped - self.dropped_seen)
                    self.dropped_seen = deframer.dropped
        except OSError:
            pass
        self.packets.put(None)

    def _write(self, data):
        if self.closed:
            return
        try:
            self.conn.sendall(data)
        except OSError:
            self._close("client")

    def _close(self, by):
        if self.closed:
            return
        self.closed = True
        try:
            self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.conn.close()
        self.record.add("closed", by=by)

    # ---- steps ----

    def send_packet(self, packet, damaged=False):
        if packet[:2] == b"tT" and len(packet) > 3 and packet[2] & 0x80:
            self.thumb_token = packet[3]  # the upload's thumbnail packets start with it
        self.record.add("out", token=_token(packet), hex=packet.hex(), damaged=damaged)
        self._write(framing.damaged(packet) if damaged else framing.frame(packet))

    def _do(self, step):
        if step.kind == "send":
            for packet in getattr(step, "packets", None) or [step.packet]:
                self.send_packet(packet, step.damaged)
        elif step.kind == "stream":
            for packet in step.stream.packets(self):
                self.send_packet(packet)
        elif step.kind == "garbage":
            self.record.add("garbage", hex=step.data.hex())
            self._write(step.data)
        elif step.kind == "pause":
            self._wait(deadline=time.monotonic() + step.ms / 1000.0)
        elif step.kind == "close":
            self._close("host")
        elif step.kind == "on":
            self.handlers[step.token] = step.steps
        elif step.kind == "offer":
            self.offers[step.offer.file_id] = step.offer
        elif step.kind == "expect":
            if not self._wait(token=step.token, deadline=time.monotonic() + step.timeout / 1000.0):
                if not self.closed:
                    self.record.add("timeout", token=step.token)
                    self._close("host")

    # ---- what the client sends ----

    def _signon(self, packet):
        data = packet[2:]
        name = ""
        if len(data) >= 2 and len(data) >= 2 + data[1]:
            name = data[2: 2 + data[1]].decode("cp1252", "replace")
        answer, text = self.script.answer_to(name)
        self.record.add("signon", name=name, answer=answer)
        if answer == "accept":
            self.name = name
            self.send_packet(SIGNON_ANSWER.encode() + b"\x00")
        elif answer == "refuse":
            self.refused = True
            self.send_packet(SIGNON_ANSWER.encode() + b"\x01" + text)

    def _handle(self, packet):
        token = _token(packet)
        decoded = None
        if token != SIGNON_REQUEST:
            try:
                decoded = [[p, a, d.hex()] for p, a, d in atoms.decode(packet[2:])]
            except atoms.EncodingError:
                decoded = None
        self.record.add("in", token=token, hex=packet.hex(), atoms=decoded)
        if token == SIGNON_REQUEST:
            self._signon(packet)
        elif token == exapi.TOKEN:
            for event in exapi.read_answer(packet[2:]):
                self.record.add("exapi", **event)
        elif token in ("tk", "ek"):
            self._serve(packet)
        elif self.upload.feed(packet, thumb_token=self.thumb_token):
            if self.upload.done:
                self.record.add("upload", **self.upload.result())
                self.upload = transfer.Upload()
        if self.mailbox is not None and token not in self.handlers:
            self._mail(token, packet)
        if token in phonehome.TOKENS:
            try:
                self.record.add("phonehome", token=token, report=phonehome.decode(token, packet[2:]))
            except (atoms.EncodingError, phonehome.ReportError) as e:
                self.record.add("phonehome", token=token, error=str(e))
        if token == access.TOKEN and self.directory is not None and token not in self.handlers:
            self._access(packet)
        if token == self.script.keyword_token and token not in self.handlers:
            self._keyword(packet)
        for step in self.handlers.get(token, []):
            if self.closed:
                break
            self._do(step)
        return token

    def _serve(self, packet):
        request = transfer.read_request(packet)
        if request is None:
            return
        reply_flag, file_id, value, block = request
        self.record.add("request", file=file_id, value=value, block=block, reply=reply_flag)
        offer = self.offers.get(file_id)
        if offer is None:
            return
        for out in offer.packets(block):
            if self.closed:
                break
            self.send_packet(out)
    def _keyword(self, packet):
        """A keyword request: the steps of its keyword block."""
        try:
            decoded = atoms.decode(packet[2:])
        except atoms.EncodingError:
            decoded = []
        word = next((d for p, a, d in decoded if p == 0 and a == 14), b"").decode("cp1252", "replace").strip()
        steps = self.script.keywords.get(word.lower())
        self.record.add("keyword", word=word, known=steps is not None)
        if steps is None:
            # A keyword the script does not know: its "keyword *" block,
            # which tells the member so.
            steps = self.script.keywords.get("*")
        for step in steps or []:
            if self.closed:
                break
            self._do(step)

    def _mail(self, token, packet):
        """The mail requests (mail.py): lists and mails."""
        if token in mail.LIST_TOKENS:
            which = mail.LIST_TOKENS[token]
            if which in self.script.mail_lists:
                lists = self.script.mail_lists[which]
                taken = self.lists_taken.get(which, 0)
                self.lists_taken[which] = taken + 1
                ids = lists[min(taken, len(lists) - 1)]
            else:
                ids = self.mailbox.listed(which)
            payload = mail.list_stream(self.mailbox, ids, which == "sent")
            cut, pause = None, 0
        elif token in (mail.READ_TOKEN, mail.POSTING_READ_TOKEN):
            try:
                mail_id = mail.requested_id(packet, mail.ATOM_MAIL_ID if token == mail.READ_TOKEN
                                            else mail.ATOM_POSTING_ID)
            except atoms.EncodingError:
                return
            msg = self.mailbox.mail(mail_id) if mail_id is not None else None
            if msg is None:
                self.record.add("unknown-mail", token=token, id=mail_id)
                return
            if token == mail.POSTING_READ_TOKEN:
                self.mailbox.fetched.add(mail_id)
            payload, cut = mail.mail_stream(msg, mail_id)
            pause = int(msg["X-Pause"] or 0)
        elif token in mail.SEND_TOKENS:
            try:
                answer, msg = self.outgoing.add(packet)
            except atoms.EncodingError:
                self.outgoing = mail.Outgoing()
                return
            if answer == mail.REFUSED:
                self.record.add("refused", token=self.outgoing.token, reason="no address")
            if msg is not None:
                token = self.outgoing.token
                # The record shows the mail as the client sent it, written
                # out as a mail is kept (CR LF line ends); the copy the host
                # keeps gets its date, sender and id.
                text = msg.as_string(policy=msg.policy.clone(linesep="\r\n"))
                described = mail.described(msg)
                mail_id = self.mailbox.add_sent(msg, self.name)
                self.record.add("sent", token=token, id=mail_id, message=text, **described)
            if answer is None:
                return
            payload, cut, pause = mail.answer_stream(answer), None, 0
        elif token == mail.MARK_TOKEN:
            try:
                mail_id, value = mail.requested_mark(packet)
            except atoms.EncodingError:
                return
            done = mail_id is not None and value is not None and self.mailbox.mark(mail_id, value)
            self.record.add("mark", id=mail_id, value=value, done=bool(done))
            return
        elif token == mail.POST_TOKEN:
            try:
                fields = news.read_post(atoms.decode(packet[2:]))
            except atoms.EncodingError:
                fields = {}
            posting = news.as_message(fields, self.name)
            mail_id = self.mailbox.add_sent(posting, self.name) if posting is not None else None
            self.record.add("posted", id=mail_id, **fields)
            payload, cut, pause = mail.answer_stream(mail.MIP_DONE), None, 0
        elif token in mail.HANGUP_TOKENS:
            self._close("host")
            return
        else:
            return
        self.next_sid += 1
        paused = cut is None
        for offset, piece in mail.packets("AT", self.next_sid, payload, cut):
            if not paused and offset >= cut:
                self._pause(pause)
                paused = True
            self.send_packet(piece)

    def _access(self, packet):
        """An access-number request (access.py), answered from the directory."""
        try:
            fields = access.read_request(packet[2:])
        except atoms.EncodingError:
            return
        self.record.add("access", fields={str(k): v for k, v in sorted(fields.items())})
        payload = access.answer(self.directory, fields, self.script.access_unavailable)
        if payload is None:
            return
        self.next_sid += 1
        for _, piece in mail.packets("AT", self.next_sid, payload):
            self.send_packet(piece)

    def _pause(self, ms):
        """Waits without handling packets (they stay queued for later)."""
        time.sleep(ms / 1000.0)

    def _wait(self, token=None, deadline=None):
        """Handles packets until one with the token arrives (True), the
        deadline passes or the line closes (False)."""
        while not self.closed:
            timeout = None if deadline is None else max(0.0, deadline - time.monotonic())
            try:
                packet = self.packets.get(timeout=timeout)
            except queue.Empty:
                return False
            if packet is None:
                self._close("client")
                return False
            try:
                handled = self._handle(packet)
            except Exception as e:  # noqa: BLE001 - one bad packet must not end the host
                # A fault of the host's own on one packet is recorded and the
                # session goes on: a person's visit should not end because
                # one request could not be answered.
                self.record.add("error", token=_token(packet), error="%s: %s" % (type(e).__name__, e),
                                trace=traceback.format_exc())
                handled = _token(packet)
            if handled == token and token is not None:
                return True
        return False

    def run(self):
        self.record.add("connected")
        threading.Thread(target=self._reader, daemon=True).start()
        for step in self.script.steps:
            if self.closed or self.refused:
                break
            self._do(step)
        self.record.add("script-end")
        self._wait()


def serve(script, host="127.0.0.1", port=0, record_path=None, once=False, ready=None):
    """Listens and runs a session per connection, one at a time. ready(port)
    is called once the socket listens."""
    record = Record(record_path)
    mailbox = mail.Mailbox(script.mailboxes) if script.mailboxes else None
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(4)
    if ready:
        ready(listener.getsockname()[1])
    try:
        while True:
            conn, _ = listener.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            Session(conn, script, record, mailbox).run()
            if once:
                break
    finally:
        listener.close()
        record.close()
