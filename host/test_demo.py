"""The demo visit's pieces: its script, its mails and postings as the host
encodes them, its pages with their pictures, the mailbox the host keeps,
and a whole session played against a client made of the host's own
framing and atom codec (python3 -m unittest test_demo, in host/)."""

import os
import socket
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qelhost import atoms, framing, mail, news, page, record, script, server  # noqa: E402

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo")
MIP, MAN, MAT, UNI = 17, 1, 16, 0


def payload(packet):
    """The atoms of a stream packet (token, 2 SID bytes, atoms, a trailing byte)."""
    return atoms.decode(packet[4:-1])


def read_file(*parts):
    with open(os.path.join(DEMO, *parts), "rb") as f:
        return f.read()


class DemoScript(unittest.TestCase):
    def setUp(self):
        self.s = script.load(os.path.join(DEMO, "visit.host"))

    def test_the_visit_reads_with_its_keywords_mailboxes_and_refusal(self):
        self.assertEqual(sorted(self.s.keywords), ["*", "main", "news", "page"])
        self.assertEqual(self.s.keyword_token, "Kw")
        self.assertEqual(self.s.answer_to("Amy"), ("accept", b""))
        mode, text = self.s.answer_to(" WRONG ")
        self.assertEqual(mode, "refuse")
        self.assertIn(b"Incorrect screen name or password", text)
        self.assertEqual([os.path.basename(f) for f in self.s.mailboxes], ["mail", "news"])
        self.assertEqual([st.kind for st in self.s.steps], ["expect", "send"])

    def test_the_main_screen_has_four_buttons_with_their_actions(self):
        got = payload(self.s.steps[1].packets[0])
        titles = [d[1:].decode() for p, a, d in got if (p, a) == (MAN, 0) and d[:1] == b"\x07"]
        self.assertEqual(titles, ["Mail", "The Harbour", "News", "Sign Off"])
        self.assertIn((MAN, 0, b"\x01Qelora Main Screen"), got)
        # Its address, the keyword that asks for it again, follows its start.
        start = got.index((MAN, 0, b"\x01Qelora Main Screen"))
        self.assertEqual(got[start + 1], (16, 109, b"main"))
        actions = [atoms.decode(d) for p, a, d in got if (p, a) == (MAN, 93)]
        self.assertEqual(actions, [
            [(UNI, 1, b""), (MIP, 29, (29).to_bytes(4, "big")), (MIP, 29, (47).to_bytes(4, "big")), (UNI, 2, b"")],
            [(UNI, 1, b""), (24, 40, b"page"), (UNI, 2, b"")],
            [(UNI, 1, b""), (24, 40, b"news"), (UNI, 2, b"")],
            [(UNI, 1, b""), (34, 1, b""), (UNI, 2, b"")],
        ])
        # Each action is given just before its button is started.
        order = [(p, a) for p, a, _ in got if (p, a) in ((MAN, 93), (MAN, 0))]
        self.assertEqual(order[3:], [(MAN, 93), (MAN, 0)] * 4)

    def test_script_errors_name_their_line(self):
        cases = [
            ("stream AT 1 proto 1\n  action\n    atom 5\n  end\nend\n", 3),
            ("stream AT 1 proto 1\n  action\n" + '    atom 1:20 "%s"\n' % ("x" * 300) + "  end\nend\n", 2),
            ("stream AT 1 proto 1\n  atom man:NO_SUCH\nend\n", 2),
            ("stream AT 1 proto 1\n  markup /no/such/page.html\nend\n", 2),
            ("keyword page\n  expect Qs\nend\n", 2),
            ("include /no/such.host\n", 1),
        ]
        for text, line in cases:
            with self.subTest(text=text[:40]):
                with self.assertRaises(script.ScriptError) as e:
                    script.parse(text)
                self.assertIn("line %d" % line, str(e.exception))

    def test_includes_and_paths_are_taken_from_the_scripts_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "sub"))
            with open(os.path.join(folder, "sub", "inner.host"), "w") as f:
                f.write("send Zz \"in\"\n")
            with open(os.path.join(folder, "sub", "box.eml"), "w") as f:
                f.write("X-Mail-Id: 1\n\nx\n")
            with open(os.path.join(folder, "outer.host"), "w") as f:
                f.write("include sub/inner.host\nmailbox sub\nsend Zy\n")
            s = script.load(os.path.join(folder, "outer.host"))
            self.assertEqual([st.packet for st in s.steps], [b"Zzin", b"Zy"])
            self.assertEqual(s.mailboxes, [os.path.join(folder, "sub")])


class DemoMail(unittest.TestCase):
    def setUp(self):
        self.box = mail.Mailbox([os.path.join(DEMO, "mail"), os.path.join(DEMO, "news")])

    def test_every_message_encodes_and_decodes_back(self):
        for mail_id, msg in sorted(self.box.mails.items()):
            with self.subTest(mail_id=mail_id):
                stream, _ = mail.mail_stream(msg, mail_id)
                got = atoms.decode(stream)
                self.assertEqual(got[0], (UNI, 1, bytes([MIP])))
                self.assertIn((MIP, 14, mail_id.to_bytes(4, "big")), got)
                self.assertIn((MIP, 10, (msg["Subject"]).encode()), got)

    def test_the_postcard_shows_its_picture_from_the_binary_section(self):
        got = atoms.decode(mail.mail_stream(self.box.mail(1002), 1002)[0])
        picture = read_file("pictures", "harbour.ziq")
        markup = next(d for p, a, d in got if (p, a) == (MIP, 11))
        self.assertIn(b'<IMG SRC="harbour.ziq" WIDTH="200" HEIGHT="120" ID="1" DATASIZE="%d">' % len(picture), markup)
        kinds = [int.from_bytes(d, "big") for p, a, d in got if (p, a) == (MIP, 20)]
        self.assertEqual(kinds, [mail.PART_BINARY])
        section = b"".join(d for p, a, d in got if (p, a) == (MIP, 12))
        self.assertEqual(section, b'<BINARY><DATA ID="1" SIZE="%d">' % len(picture) + picture + b"</DATA></BINARY>")
        self.assertEqual(mail.line_flags(self.box.mail(1002)), 2)

    def test_the_minutes_name_their_attached_file(self):
        got = atoms.decode(mail.mail_stream(self.box.mail(1003), 1003)[0])
        self.assertIn((MIP, 21, b"MINUTES.TXT"), got)
        self.assertIn((MIP, 20, (mail.PART_FILE).to_bytes(4, "big")), got)
        self.assertEqual(mail.line_flags(self.box.mail(1003)), 1)

    def test_the_host_keeps_the_lists_as_the_member_changes_them(self):
        b = self.box
        self.assertEqual(b.listed("new"), [1001, 1002, 1003, 1004])
        self.assertEqual(b.listed("unread"), [2001, 2002, 2003, 2004])
        self.assertTrue(b.mark(1004, mail.MARK_READ))
        self.assertTrue(b.mark(1001, mail.MARK_DELETE))
        self.assertFalse(b.mark(7777, mail.MARK_READ))
        self.assertFalse(b.mark(1002, 99))
        self.assertEqual((b.listed("new"), b.listed("old")), ([1002, 1003], [1004]))
        sent = mail.rebuild([(MIP, 19, b"\x00"), (MIP, 9, b"ann.lee@example.com"), (MIP, 10, b"Re: Lunch"),
                             (MIP, 1, b""), (MIP, 11, b"Noon is fine."), (MIP, 2, b"")])
        mail_id = b.add_sent(sent, "Amy")
        self.assertEqual(b.listed("sent"), [mail_id])
        self.assertEqual(b.mail(mail_id)["From"], "Amy")
        self.assertEqual(mail.described(sent)["text"].strip(), "Noon is fine.")
        b.mark(mail_id, mail.MARK_DELETE_SENT)
        self.assertEqual(b.listed("sent"), [])

    def test_ids_taken_twice_are_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("a.eml", "b.eml"):
                with open(os.path.join(folder, name), "w") as f:
                    f.write("X-Mail-Id: 5\n\nx\n")
            with self.assertRaisesRegex(mail.MailError, "taken"):
                mail.Mailbox(folder)


class DemoPages(unittest.TestCase):
    def test_pictures_get_ids_sizes_and_a_binary_section(self):
        document = page.load(os.path.join(DEMO, "pages", "harbour.html"))
        harbour, card = read_file("pictures", "harbour.ziq"), read_file("pictures", "postcard.ziq")
        markup, _, section = document.partition(b"</HTML>")
        self.assertIn(b'<IMG SRC="harbour.ziq" WIDTH="200" HEIGHT="120" ID="1" DATASIZE="%d">' % len(harbour), markup)
        self.assertIn(b'ID="2" DATASIZE="%d">' % len(card), markup)
        self.assertEqual(section, b'<BINARY><DATA ID="1" SIZE="%d">' % len(harbour) + harbour + b'</DATA>'
                         b'<DATA ID="2" SIZE="%d">' % len(card) + card + b"</DATA></BINARY>")
        # Lines are joined: a wrapped sentence keeps its blank.
        self.assertIn(b"the fishing boats leave", markup)
        self.assertNotIn(b"\n", markup)

    def test_a_picture_that_is_not_there_is_left_as_written(self):
        text, section = page.build(b'<HTML><img src="none.ziq" width=3></HTML>', DEMO)
        self.assertEqual((text, section), (b'<HTML><img src="none.ziq" width=3></HTML>', b""))

    def test_large_documents_go_in_pieces_that_fit_an_atom(self):
        got = atoms.decode(page.append_atoms(atoms.Encoder(), b"x" * 70000).bytes())
        self.assertEqual([len(d) for _, _, d in got], [32767, 32767, 4466])


class DemoNews(unittest.TestCase):
    def setUp(self):
        self.box = mail.Mailbox([os.path.join(DEMO, "news")])

    def test_threads_follow_the_bare_subject(self):
        found = news.threads(news.postings(self.box, "qel.community.sailing"))
        self.assertEqual([(s, [i for i, _ in items]) for s, items in found],
                         [("Best harbour for a first sail?", [2001, 2002, 2003]),
                          ("Summer regatta: volunteers wanted", [2004])])
        markup = news.page_markup(self.box, "qel.community.sailing")
        self.assertTrue(markup.startswith("<HTML>") and markup.endswith("</HTML>"))
        self.assertIn("<B>Best harbour for a first sail?</B></FONT> (3)", markup)
        self.assertEqual(news.page_markup(self.box, "no.group").count("No postings yet."), 1)

    def test_a_posting_the_client_sends_is_read_back_and_kept(self):
        request = (atoms.Encoder().atom(1, 10, (1).to_bytes(4, "big")).atom(3, 1, b"qel.community.sailing")
                   .atom(1, 29).uni(0).atom(1, 10, (2).to_bytes(4, "big")).atom(3, 1, b"Re: Summer regatta: volunteers wanted")
                   .atom(1, 29).uni(0).atom(1, 10, (5).to_bytes(4, "big")).atom(3, 1, b"I can help ")
                   .atom(1, 29).atom(1, 10, (5).to_bytes(4, "big")).atom(3, 1, b"on Sunday.").atom(1, 29)).bytes()
        fields = news.read_post(atoms.decode(request))
        self.assertEqual(fields, {"newsgroup": "qel.community.sailing", "subject": "Re: Summer regatta: volunteers wanted",
                                  "text": "I can help on Sunday."})
        self.box.add_sent(news.as_message(fields, "Amy"), "Amy")
        found = news.threads(news.postings(self.box, "qel.community.sailing"))
        self.assertEqual(len(found[1][1]), 2)
        self.assertIsNone(news.as_message({"subject": "x"}, "Amy"))


class Client:
    """The client's end of a session: frames out, packets in."""

    def __init__(self, sock):
        self.sock = sock
        self.deframer = framing.Deframer()
        self.waiting = []

    def send(self, packet):
        self.sock.sendall(framing.frame(packet))

    def receive(self):
        while not self.waiting:
            data = self.sock.recv(65536)
            if not data:
                return None
            self.waiting += self.deframer.feed(data)
        return self.waiting.pop(0)


class DemoSession(unittest.TestCase):
    def start(self):
        """A session of the demo visit on one end of a socket pair; the
        client's end and the record."""
        host_end, client_end = socket.socketpair()
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, True))
        path = os.path.join(folder, "record.jsonl")
        rec = record.Record(path)
        self.addCleanup(rec.close)
        s = script.load(os.path.join(DEMO, "visit.host"))
        box = mail.Mailbox(s.mailboxes)
        session = server.Session(host_end, s, rec, box)
        t = threading.Thread(target=session.run, daemon=True)
        t.start()
        client_end.settimeout(20)
        self.addCleanup(client_end.close)
        return Client(client_end), path, t

    @staticmethod
    def signon(name):
        n = name.encode()
        return b"Qs\x01" + bytes([len(n)]) + n

    def test_a_refused_screen_name_gets_the_text_and_nothing_more(self):
        c, path, t = self.start()
        c.send(self.signon("Wrong"))
        answer = c.receive()
        self.assertEqual(answer[:3], b"Qa\x01")
        self.assertIn(b"Incorrect screen name", answer)
        c.sock.close()
        t.join(20)
        events = record.read(path)
        self.assertEqual([e["event"] for e in events if e["event"] in ("out", "signon")], ["signon", "out"])
        self.assertEqual([e["answer"] for e in events if e["event"] == "signon"], ["refuse"])

    def test_a_mail_is_kept_with_line_breaks_and_one_without_an_address_is_refused(self):
        c, path, t = self.start()
        c.send(self.signon("Amy"))
        c.receive()
        c.receive()
        # No address: refused at its header, with a status line, and the
        # client is not asked for its parts.
        c.send(b"mN" + atoms.Encoder().atom(MIP, 0).atom(MIP, 10, b"(no subject)").atom(MIP, 1).bytes())
        refusal = payload(c.receive())
        self.assertEqual([a for p, a, d in refusal if p == MIP], [5, 6])
        self.assertIn(b"no address", [d for p, a, d in refusal if (p, a) == (MIP, 5)][0])
        # The client's line breaks (0x7F) are kept as CR LF.
        c.send(b"mN" + atoms.Encoder().atom(MIP, 0).atom(MIP, 19, b"\x00\x00").atom(MIP, 9, b"ann.lee@example.com")
               .atom(MIP, 10, b"Lines").atom(MIP, 1).bytes())
        self.assertIn((MIP, 3, b""), payload(c.receive()))
        c.send(b"mN" + atoms.Encoder().atom(MIP, 11, b"one\x7ftwo\x7f\x7fthree").uni(0).atom(MIP, 2).bytes())
        self.assertIn((MIP, 4, b""), payload(c.receive()))
        c.sock.close()
        t.join(20)
        events = record.read(path)
        self.assertEqual([e["reason"] for e in events if e["event"] == "refused"], ["no address"])
        sent = [e for e in events if e["event"] == "sent"]
        self.assertEqual([e["subject"] for e in sent], ["Lines"])
        self.assertIn("one\r\ntwo\r\n\r\nthree", sent[0]["message"])
        self.assertNotIn("\x7f", sent[0]["message"])

    def test_a_visit_signs_on_gets_the_main_screen_and_answers_each_request(self):
        c, path, t = self.start()
        c.send(self.signon("Amy"))
        self.assertEqual(c.receive(), b"Qa\x00")
        main = c.receive()
        self.assertIn((MAN, 0, b"\x01Qelora Main Screen"), payload(main))
        # New mail, then a mail read and marked.
        c.send(b"m7")
        listed = payload(c.receive())
        self.assertEqual([int.from_bytes(d, "big") for p, a, d in listed if (p, a) == (9, 10)],
                         [1001, 1002, 1003, 1004])
        c.send(b"m3" + atoms.Encoder().atom(MIP, 43, (1004).to_bytes(4, "big")).bytes())
        self.assertIn((MIP, 10, b"Lunch on Friday?"), payload(c.receive()))
        c.send(b"m2" + atoms.Encoder().atom(MIP, 43, (1004).to_bytes(4, "big"))
               .atom(MIP, 44, (3).to_bytes(4, "big")).bytes())
        c.send(b"m9")
        listed = payload(c.receive())
        self.assertEqual([int.from_bytes(d, "big") for p, a, d in listed if (p, a) == (9, 10)], [1004])
        # A reply sent: header stream, asked for its parts, parts stream, done.
        c.send(b"mN" + atoms.Encoder().atom(MIP, 0).atom(MIP, 19, b"\x00\x00").atom(MIP, 9, b"ann.lee@example.com")
               .atom(MIP, 10, b"Re: Lunch on Friday?").atom(MIP, 1).bytes())
        self.assertIn((MIP, 3, b""), payload(c.receive()))
        c.send(b"mN" + atoms.Encoder().atom(MIP, 11, b"Noon is fine, see you there.").uni(0).atom(MIP, 2).bytes())
        self.assertIn((MIP, 4, b""), payload(c.receive()))
        # The harbour page by keyword: its pictures follow its markup.
        c.send(b"Kw" + atoms.Encoder().uni(14, b"page").bytes())
        shown = b"".join(d for p, a, d in payload(c.receive()) if (p, a) == (MAN, 20))
        self.assertIn(b"<BINARY><DATA ID=\"1\"", shown)
        self.assertTrue(shown.endswith(b"</DATA></BINARY>"))
        c.send(b"Kw" + atoms.Encoder().uni(14, b"NEWS").bytes())
        shown = b"".join(d for p, a, d in payload(c.receive()) if (p, a) == (MAN, 20))
        self.assertIn(b"Summer regatta: volunteers wanted", shown)
        # A keyword the host does not know gets its notice, which ends the
        # wait the request began.
        c.send(b"Kw" + atoms.Encoder().uni(14, b"nowhere").bytes())
        notice = payload(c.receive())
        self.assertIn((MAN, 0, b"\x01Keyword"), notice)
        self.assertEqual(notice[-2][:2], (MAN, 18))
        c.sock.close()
        t.join(20)
        events = record.read(path)
        sent = [e for e in events if e["event"] == "sent"]
        self.assertEqual(len(sent), 1)
        self.assertEqual((sent[0]["to"], sent[0]["subject"], sent[0]["text"].strip()),
                         ("ann.lee@example.com", "Re: Lunch on Friday?", "Noon is fine, see you there."))
        self.assertEqual([(e["id"], e["value"], e["done"]) for e in events if e["event"] == "mark"], [(1004, 3, True)])
        self.assertEqual([(e["word"], e["known"]) for e in events if e["event"] == "keyword"],
                         [("page", True), ("NEWS", True), ("nowhere", False)])


if __name__ == "__main__":
    unittest.main()
