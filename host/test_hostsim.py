"""The host simulator's own parts: the atom codec against the encoding
table's examples, the framing, and the script reader."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qelhost import access, atoms, framing, mail, phonehome, script  # noqa: E402


class AtomCodec(unittest.TestCase):
    def test_records_of_every_style_decode_as_the_table_says(self):
        cases = [
            ("010503414243", 0, [(1, 5, b"ABC")]),
            ("0007810" + "0" + "ab" * 256, 0, [(0, 7, bytes([0xAB]) * 256)]),
            ("22e4" + "00010203040506", 0, [(2, 4, bytes(range(7)))]),
            ("42e4", 0, [(2, 4, b"\x07")]),
            ("61a1c1", 3, [(3, 1, b""), (3, 1, b"\x00"), (3, 1, b"\x01")]),
            ("fe010200" + "61", 0, [(97, 98, b""), (1, 1, b"")]),  # one-record prefix, then cut
            ("eb" + "0101" "00" "83" "00", 0, [(33, 33, b""), (33, 35, b"")]),  # sticky prefix
            ("000101" "39" "8302" "6869", 0, [(0, 1, b"\x39"), (57, 3, b"hi")]),  # start sets the protocol
        ]
        for hexdata, kept, want in cases:
            with self.subTest(hexdata):
                self.assertEqual(atoms.decode(bytes.fromhex(hexdata), kept), want)

    def test_a_record_past_the_end_is_an_error(self):
        for hexdata in ("0105034142", "22e40001", "8405aa", "00"):
            with self.assertRaises(atoms.EncodingError):
                atoms.decode(bytes.fromhex(hexdata))

    def test_encoder_round_trips_through_the_decoder(self):
        for compact in (False, True):
            enc = atoms.Encoder(compact=compact)
            want = [(0, 1, b"\x39"), (57, 35, b"Home"), (57, 2, b""), (57, 14, b"\x00\x03"), (57, 200, b"x" * 300),
                    (99, 5, b"\x01"), (34, 1, b""), (0, 2, b"")]
            for p, a, d in want:
                enc.atom(p, a, d)
            self.assertEqual(atoms.decode(enc.bytes()), want)
        with self.assertRaises(atoms.EncodingError):
            atoms.Encoder().atom(128, 1)

    def test_stream_packets_carry_sid_bytes_and_a_trailing_byte(self):
        self.assertEqual(atoms.stream_packet("AT", 42, b"\x61"), b"AT\x00\x2a\x61\x00")
        self.assertEqual(atoms.stream_packet("aT", 0, b""), b"aT\x00")


class Framing(unittest.TestCase):
    def test_frames_round_trip_and_damage_is_dropped(self):
        d = framing.Deframer()
        stream = framing.damaged(b"XYlost") + b"Q" + framing.frame(b"ABone") + framing.frame(b"CD")
        got = []
        for i in range(len(stream)):
            got += d.feed(stream[i:i + 1])
        self.assertEqual(got, [b"ABone", b"CD"])
        self.assertEqual(d.dropped, 1)
        self.assertEqual(framing.crc32c(b"123456789"), 0xE3069283)


class Scripts(unittest.TestCase):
    def test_steps_and_data_items(self):
        s = script.parse('''
            signon refuse "no\\x21"
            expect Qs timeout 500
            send Zz "a\\r" hex:0102 u8:3 u16:258 u32:1 z
            on Zq
              damaged send Zr
            end
            stream AT 7 proto 57
              atom 35 "Home"
              atom 0:50
            end
            pause 10
            close
        ''')
        self.assertEqual((s.signon, s.refusal), ("refuse", b"no!"))
        kinds = [st.kind for st in s.steps]
        self.assertEqual(kinds, ["expect", "send", "on", "send", "pause", "close"])
        self.assertEqual(s.steps[1].packet, b"Zza\r\x01\x02\x03\x01\x02\x00\x00\x00\x01\x00")
        self.assertTrue(s.steps[2].steps[0].damaged)
        body = s.steps[3].packet
        self.assertEqual(body[:4], b"AT\x00\x07")
        self.assertEqual(atoms.decode(body[4:-1]),
                         [(0, 1, b"\x39"), (57, 35, b"Home"), (0, 50, b""), (0, 2, b"")])

    def test_errors_name_their_line(self):
        for text, line in (("send Q\n", 1), ("\nstream AT 1\n atom 5\nend\n", 3), ("on Zz\n expect Zz\nend\n", 2),
                           ("stream AT 1 proto 9\n", 1), ("bogus\n", 1), ("send Zz u8\n", 1)):
            with self.subTest(text):
                with self.assertRaises(script.ScriptError) as e:
                    script.parse(text)
                self.assertIn(str(line), str(e.exception))


MAIL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "mail")


class Mail(unittest.TestCase):
    def test_a_list_has_one_line_per_known_mail(self):
        box = mail.Mailbox(MAIL_DIR)
        got = atoms.decode(mail.list_stream(box, [101, 999, 103], sent=False))
        self.assertEqual(got[:2], [(0, 1, b"\x09"), (9, 3, b"")])
        self.assertEqual(got[-2:], [(9, 4, b""), (0, 2, b"")])
        ids = [int.from_bytes(d, "big") for p, a, d in got if (p, a) == (9, 10)]
        flags = [int.from_bytes(d, "big") for p, a, d in got if (p, a) == (9, 27)]
        self.assertEqual((ids, flags), ([101, 103], [0, 1]))
        texts = [d for p, a, d in got if (p, a) in ((9, 5), (9, 34))]
        self.assertEqual(texts[:3], [b"03/07/97", b"ann.lee@exampl", b"Lunch on Friday"])

    def test_a_mail_stream_nests_an_embedded_mail_and_pauses_where_asked(self):
        box = mail.Mailbox(MAIL_DIR)
        payload, cut = mail.mail_stream(box.mail(104), 104)
        got = atoms.decode(payload)
        self.assertEqual([a for p, a, d in got if p == 17].count(0), 2)  # two begins
        self.assertEqual([a for p, a, d in got if p == 17][-2:], [2, 2])
        self.assertIsNone(cut)
        payload, cut = mail.mail_stream(box.mail(108), 108)
        self.assertEqual(atoms.decode(payload[cut:])[0], (17, 11, b"This part arrives after a pause.\n"))
        # Packets never split a record, and the cut starts one.
        big = atoms.Encoder().atom(17, 12, b"x" * 30000).atom(17, 12, b"y" * 30000).atom(17, 12, b"z").bytes()
        pieces = mail.packets("AT", 5, big)
        self.assertEqual([len(atoms.decode(p[4:-1])) for _, p in pieces], [1, 2])
        # A protocol from 32 writes a prefix byte before each record.
        big = atoms.Encoder().atom(57, 12, b"x" * 30000).atom(57, 12, b"y" * 29999).atom(57, 12, b"z").bytes()
        pieces = mail.packets("AT", 5, big)
        self.assertEqual([len(atoms.decode(p[4:-1])) for _, p in pieces], [1, 2])

    def test_the_read_request_names_its_mail(self):
        request = b"m3" + atoms.Encoder().atom(17, 43, (105).to_bytes(4, "big")).atom(17, 49, b"\0\0\0\1").bytes()
        self.assertEqual(mail.requested_id(request), 105)

    def test_a_posting_carries_its_kind_and_its_header_lines_as_a_part(self):
        box = mail.Mailbox(os.path.join(MAIL_DIR, "..", "news"))
        got = atoms.decode(mail.mail_stream(box.mail(302), 302)[0])
        self.assertIn((17, 25, (5).to_bytes(4, "big")), got)
        at = got.index((0, 22, (3).to_bytes(2, "big")))
        protocol, atom, header = got[at + 1]
        self.assertEqual((protocol, atom), (17, 11))
        self.assertTrue(header.startswith(b"Newsgroups: alt.test\r\nSubject: Re: Question\r\n"), header)
        self.assertNotIn(b"X-Mail-Id", header)
        request = b"yo" + atoms.Encoder().atom(17, 14, (302).to_bytes(4, "big")).bytes()
        self.assertEqual(mail.requested_id(request, mail.ATOM_POSTING_ID), 302)


if __name__ == "__main__":
    unittest.main()


class Transfer(unittest.TestCase):
    def test_encoded_files_decode_back_whatever_the_packet_size(self):
        from qelhost import transfer
        data = bytes(range(256)) * 2 + b"]]][[[" + b"\x0d\x8d" * 3 + b"z" * 700 + b"end"
        for runs in (True, False):
            for size in (1, 2, 3, 7, 100):
                with self.subTest(runs=runs, size=size):
                    offer = transfer.Offer(9, data, packet=size, runs=runs, mark=True, trailer=b"ZZ")
                    packets = offer.packets(1)
                    self.assertEqual(packets[0][:2], b"tf")
                    self.assertIn(b"\x90ZZ\x00", packets[0])
                    self.assertEqual([p[:2] for p in packets[-2:]], [b"F9", b"fX"])
                    body = b"".join(p[2:-1] for p in packets[1:-1])
                    self.assertEqual(transfer.decode(body)[32:], data)

    def test_a_continued_request_starts_at_its_block_and_a_stall_cuts_the_first(self):
        from qelhost import transfer
        offer = transfer.Offer(9, b"x" * 1000, packet=100, runs=False, stall=3)
        first = offer.packets(1)
        self.assertEqual(len(first), 1 + 3)  # no F9, no fX
        again = offer.packets(4)
        self.assertEqual(len(again), 1 + 7 + 1)
        blocks = offer.blocks()
        self.assertEqual(again[1], b"FF" + blocks[3] + b"\x00")

    def test_requests_uploads_and_answers_read(self):
        from qelhost import exapi, transfer
        request = b"ek" + (0x12AB4).to_bytes(4, "big") + (7).to_bytes(4, "little") + (3).to_bytes(4, "big")
        self.assertEqual(transfer.read_request(request), (True, 0x12AB4, 7, 3))
        self.assertIsNone(transfer.read_request(b"tk\x00"))
        up = transfer.Upload()
        # "ab" once, then a run of 300 'q': 256 (byte, 255, '['), then 44.
        self.assertTrue(up.feed(b"xdab" + b"q\xff[" + b"q"))
        self.assertTrue(up.feed(b"xeq+["))
        self.assertTrue(up.done)
        self.assertEqual(up.result()["size"], 2 + 256 + 1 + 44)
        payload = atoms.Encoder().atom(26, 65, b"\x00\x00\x03\x5f").atom(26, 18, bytes.fromhex("0000000500000102")).bytes()
        self.assertEqual(exapi.read_answer(payload),
                         [{"atom": 65, "name": "info", "value": 0x35F},
                          {"atom": 18, "name": "info-data", "app": 5, "version": 0x102}])


class AccessDirectory(unittest.TestCase):
    DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scripts", "access.dir")

    def request(self, fields):
        enc = atoms.Encoder()
        for number, text in fields:
            enc.atom(1, 10, number.to_bytes(4, "big"))
            if text is not None:
                enc.atom(0, 14, text.encode())
            enc.atom(1, 29, number.to_bytes(4, "big"))
        return enc.bytes()

    def test_answers_by_request(self):
        d = access.load(self.DIR)
        cases = [
            ([(1, "ClientRequestArea"), (2, "1"), (3, "212")], (57, 34, b"1\\212"), 2),  # two numbers
            ([(1, "ClientRequestArea"), (2, "1"), (3, "999")], (57, 33, b"1\\999"), 0),
            ([(1, "ClientRequestSearch"), (2, "1"), (3, "oak")], (57, 23, b"1\\510"), 0),
            ([(1, "ClientRequestSearch"), (2, "1"), (3, "nowhere")], (57, 40, b"\x00\x00\x00\x01"), 0),
            ([(1, "ClientRequestList"), (2, ""), (3, None)], (57, 28, b"1997-04-01"), 0),
        ]
        for fields, last, numbers in cases:
            with self.subTest(fields[1:]):
                read = access.read_request(self.request(fields))
                self.assertEqual(read, {n: t for n, t in fields})
                decoded = atoms.decode(access.answer(d, read))
                self.assertEqual(decoded[-2], last)
                self.assertEqual(len([a for a in decoded if a[:2] == (57, 27)]), numbers)
        self.assertEqual(atoms.decode(access.answer(d, {1: "ClientRequestList"}, unavailable=True))[1],
                         (57, 40, b"\xff\xff\xff\xfb"))

    def test_errors_name_their_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.dir")
            with open(path, "w") as f:
                f.write("country 1 US\narea 1 212 NY version x\n")
            with self.assertRaisesRegex(access.DirectoryError, "line 2"):
                access.load(path)


class PhoneHome(unittest.TestCase):
    def report(self, data):
        return atoms.Encoder().atom(0, 14, data).bytes()

    def test_summary_and_packet(self):
        self.assertEqual(phonehome.decode("et", self.report(bytes.fromhex("02020000000002bc"))),
                         {"packets": 2, "attempt": 2, "online": 0, "offline": 0, "size": 700})
        body = bytes([160, 0, 2, 3, 1, 96, 0, 3]) + b"M @"
        packet = bytes([161, 0, 2, 0, len(body)]) + body
        got = phonehome.decode("PH", self.report(packet))
        self.assertTrue(got["length_ok"])
        self.assertEqual(got["tags"], [160, 96])
        self.assertEqual(got["texts"]["96"], "M @")
        for bad in (packet[:-1], bytes([160, 0, 0])):
            with self.subTest(bad.hex()), self.assertRaises(phonehome.ReportError):
                phonehome.decode("PH", self.report(bad))
